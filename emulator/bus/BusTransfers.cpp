// Transfers on the emulated bus: started from any thread, carried out and completed on the
// device thread.
#include "emulator/bus/BusCore.h"
#include "external/orvel/usb/platform/CompletionQueue.h"

#include <algorithm>
#include <cerrno>
#include <utility>

namespace Frelk::Emulator::Bus
{

namespace
{
// High-speed bulk packets; a transfer of a multiple of this size needs a zero-length packet.
constexpr std::size_t BulkPacketSize = 512;

// An empty optional matches anything, so both empty matches every transfer; with handle 5 and no
// endpoint, every transfer of handle 5 matches whatever its endpoint.
bool Matches(const CPendingTransfer& transfer, std::optional<std::uint64_t> handle,
             std::optional<std::uint8_t> endpoint)
{
    return (!handle || transfer.Handle == *handle) && (!endpoint || transfer.Endpoint == *endpoint);
}
} // namespace

// Stamps the transfer with the handle and appends it to the device's pending list under m_lock,
// then asks for a pump once the lock is released. A closed handle or a record whose Begin refuses
// returns an error, and then nothing is left pending.
Platform::CResult CBusCore::StartTransfer(const CDeviceRef& ref, CPendingTransfer transfer)
{
    {
        std::lock_guard lock(m_lock);
        if (!IsOpenLocked(ref))
        {
            return {Platform::EStatus::NoDevice, ENODEV};
        }
        if (!transfer.Record->Begin())
        {
            return {Platform::EStatus::Failed, EBUSY};
        }
        transfer.Handle = ref.Handle;
        // The queue is copied into the transfer here, so only transfers started after AttachQueue
        // post to it; earlier ones keep a null queue.
        if (const auto queue = m_queues.find(ref.Handle); queue != m_queues.end())
        {
            std::tie(transfer.Queue, transfer.Key) = queue->second;
        }
        ref.Device->Pending.push_back(transfer);
    }
    PostPump(*ref.Device);
    return {};
}

// Only one queue per handle: a second attach fails with EINVAL even with the same queue and key.
// The entry is removed by Close.
Platform::CResult CBusCore::AttachQueue(const CDeviceRef& ref, Platform::CCompletionQueue& queue,
                                        std::uintptr_t key)
{
    std::lock_guard lock(m_lock);
    if (!IsOpenLocked(ref))
    {
        return {Platform::EStatus::NoDevice, ENODEV};
    }
    if (m_queues.contains(ref.Handle))
    {
        return {Platform::EStatus::Failed, EINVAL};
    }
    m_queues[ref.Handle] = {&queue, key};
    return {};
}

// Runs on the device thread, where the pumps run, so a transfer a pump has taken out of the list
// is finished before the matching ones are failed. An empty endpoint cancels every pipe of the
// handle.
void CBusCore::CancelTransfers(const CDeviceRef& ref, std::optional<std::uint8_t> endpoint)
{
    m_thread.RunSync(
        [&] {
            FailPending(*ref.Device, ref.Handle, endpoint, {Platform::EStatus::Cancelled, ECANCELED});
        });
}

void CBusCore::Close(const CDeviceRef& ref)
{
    // On the device thread, the handle is marked closed first, so StartTransfer and the pumps skip
    // it. Its pending transfers are then failed with Cancelled, any registered event is
    // unregistered at the instrument with the handle as the 8-byte token, and its queue entry is
    // dropped.
    const auto close = [&]
    {
        Platform::CSyncEvent* registered = nullptr;
        {
            std::lock_guard lock(m_lock);
            if (IsOpenLocked(ref))
            {
                registered = std::exchange(ref.Device->NotificationEvent, nullptr);
                ref.Device->OpenHandle = 0;
            }
        }
        FailPending(*ref.Device, ref.Handle, std::nullopt, {Platform::EStatus::Cancelled, ECANCELED});
        if (registered != nullptr)
        {
            const std::uint64_t token = ref.Handle;
            ref.Device->Instrument->LegacyIoctl(
                IoctlUnregisterEvent, {reinterpret_cast<const std::uint8_t*>(&token), sizeof token});
        }
        std::lock_guard lock(m_lock);
        m_queues.erase(ref.Handle);
    };
    // RunSync returns false only when the thread has stopped. The handle is then cleared only if
    // it is still the device's open one, and no event is unregistered.
    if (!m_thread.RunSync(close))
    {
        // Stopped: its last task already completed every transfer.
        std::lock_guard lock(m_lock);
        if (ref.Device->OpenHandle == ref.Handle)
        {
            ref.Device->OpenHandle = 0;
        }
        m_queues.erase(ref.Handle);
    }
}

// Transfers of a handle that is no longer open are left to the task that fails them.
// Writes first: a version query written while a read waits is what completes that read.
void CBusCore::Pump(CBusDevice& device)
{
    // Each loop runs until its pump finds nothing more to do, so every write that can go now is
    // delivered before any read is served.
    while (PumpWrite(device))
    {
    }
    while (PumpRead(device, Usb::BulkInEndpoint))
    {
    }
    // Legacy kinds have no interrupt pipe, so their interrupt reads are never pumped.
    while (!IsLegacy(device.Kind) && PumpRead(device, Usb::InterruptInEndpoint))
    {
    }
}

// Takes the first deliverable write out of the list and delivers it outside the lock. It returns
// true even when the write is held rather than completed, so Pump keeps looking.
bool CBusCore::PumpWrite(CBusDevice& device)
{
    CPendingTransfer transfer;
    {
        std::lock_guard lock(m_lock);
        const auto write = std::find_if(device.Pending.begin(), device.Pending.end(),
                                        [&](const auto& pending)
                                        {
                                            // Stuck is checked because HoldInFlight puts held
                                            // writes back in the list; without this check the loop
                                            // would pick the same write again forever. While
                                            // BulkOutNeverCompletes is set, no write is taken at
                                            // all.
                                            return !pending.IsRead() && !pending.Stuck &&
                                                   !device.Faults.BulkOutNeverCompletes &&
                                                   IsOpenLocked({&device, pending.Handle});
                                        });
        if (write == device.Pending.end())
        {
            return false;
        }
        transfer = *write;
        device.Pending.erase(write);
    }
    const std::optional<Platform::CTransferResult> result = DeliverWrite(device, transfer);
    if (result)
    {
        Complete(transfer, *result);
    }
    return true;
}

// Bytes held back earlier go in front of this write. Example: not legacy, no short-packet
// termination, nothing held, and a 512-byte write. 512 % 512 == 0, so it is held and reported done
// with 512 bytes. A following 100-byte write then sends 612 bytes in one BulkOut and reports 100.
// An empty write is never held, so it flushes whatever was held back.
std::optional<Platform::CTransferResult> CBusCore::DeliverWrite(CBusDevice& device,
                                                                const CPendingTransfer& write)
{
    const std::span<const std::uint8_t> data = write.WriteData;
    std::vector<std::uint8_t> transfer;
    {
        std::lock_guard lock(m_lock);
        transfer.swap(device.HeldBackOut);
        transfer.insert(transfer.end(), data.begin(), data.end());
        // Without a zero-length packet the device cannot tell that a transfer of whole packets
        // has ended, and takes the next one as its continuation.
        const bool endsUnseen = !IsLegacy(device.Kind) && !device.ShortPacketTerminate && !data.empty() &&
                                transfer.size() % BulkPacketSize == 0;
        if (endsUnseen)
        {
            device.HeldBackOut.swap(transfer);
            return Platform::CTransferResult{{}, data.size()};
        }
    }
    // The pipe faults see the combined bytes, including any that were held back. A failure reports
    // zero bytes.
    const COutOutcome outcome = device.PipeFaults.OnBulkOut(transfer);
    switch (outcome.Action)
    {
    case EOutAction::Deliver:
        break;
    case EOutAction::Fail:
        return Platform::CTransferResult{{Platform::EStatus::Failed, outcome.Error}, 0};
    case EOutAction::Hold:
    case EOutAction::Vanish:
        HoldInFlight(device, write, outcome.Action == EOutAction::Vanish);
        return std::nullopt;
    }
    // Success reports the size of this write only, because the held-back bytes were reported when
    // their own write completed.
    if (!device.Instrument->BulkOut(std::move(transfer)))
    {
        return Platform::CTransferResult{{Platform::EStatus::Failed, EPIPE}, 0};
    }
    return Platform::CTransferResult{{}, data.size()};
}

// Back among the pending transfers, where cancelling, closing or the device leaving ends it.
void CBusCore::HoldInFlight(CBusDevice& device, CPendingTransfer write, bool deviceLeaves)
{
    // Stuck keeps PumpWrite from redelivering it, so only FailPending can take it out of the list
    // again.
    write.Stuck = true;
    {
        std::lock_guard lock(m_lock);
        device.Pending.push_back(write);
    }
    // The unplug comes after the transfer is back in the list, so it is still pending when the
    // device leaves.
    if (deviceLeaves)
    {
        device.Instrument->Unplug();
    }
}

// Serves the first open transfer on this endpoint. A failure set in Faults wins over the pipe
// fault's read error, and either completes the transfer at once with zero bytes. With no data from
// the instrument it returns false and the transfer stays pending.
bool CBusCore::PumpRead(CBusDevice& device, std::uint8_t endpoint)
{
    std::size_t index = 0;
    CPendingTransfer transfer;
    std::optional<Platform::CResult> failure;
    {
        std::lock_guard lock(m_lock);
        const auto read =
            std::find_if(device.Pending.begin(), device.Pending.end(),
                         [&](const auto& pending) {
                             return pending.Endpoint == endpoint && IsOpenLocked({&device, pending.Handle});
                         });
        if (read == device.Pending.end())
        {
            return false;
        }
        // The index is kept because the data is fetched without the lock; TakePending removes the
        // entry by that index later.
        index = static_cast<std::size_t>(read - device.Pending.begin());
        transfer = *read;
        failure = endpoint == Usb::InterruptInEndpoint ? device.Faults.InterruptReadFailure
                                                       : device.Faults.BulkInReadFailure;
        if (const int error = device.PipeFaults.ReadError(endpoint); !failure && error != 0)
        {
            failure = Platform::CResult{Platform::EStatus::Failed, error};
        }
        if (failure)
        {
            device.Pending.erase(read);
        }
    }
    if (failure)
    {
        Complete(transfer, {*failure, 0});
        return true;
    }
    // Fetched outside m_lock.
    const auto data = endpoint == Usb::InterruptInEndpoint ? device.Instrument->TakeInterrupt()
                                                           : device.Instrument->TakeBulkIn();
    if (!data)
    {
        return false;
    }
    TakePending(device, index);
    // Data that was taken but does not fit is not kept. Example: a 64-byte buffer and a 100-byte
    // packet complete with EOVERFLOW and zero bytes.
    if (data->size() > transfer.ReadBuffer.size())
    {
        Complete(transfer, {{Platform::EStatus::Failed, EOVERFLOW}, 0});
        return true;
    }
    std::copy(data->begin(), data->end(), transfer.ReadBuffer.begin());
    Complete(transfer, {{}, data->size()});
    return true;
}

// Only the device thread removes entries; others only append, so an entry is still at the index
// where this thread found it.
void CBusCore::TakePending(CBusDevice& device, std::size_t index)
{
    std::lock_guard lock(m_lock);
    device.Pending.erase(device.Pending.begin() + static_cast<std::ptrdiff_t>(index));
}

// Matching transfers are collected and removed under m_lock, then completed in list order once the
// lock is released.
void CBusCore::FailPending(CBusDevice& device, std::optional<std::uint64_t> handle,
                           std::optional<std::uint8_t> endpoint, Platform::CResult result)
{
    std::vector<CPendingTransfer> ended;
    {
        std::lock_guard lock(m_lock);
        auto& pending = device.Pending;
        std::copy_if(pending.begin(), pending.end(), std::back_inserter(ended),
                     [&](const auto& transfer) { return Matches(transfer, handle, endpoint); });
        pending.erase(std::remove_if(pending.begin(), pending.end(),
                                     [&](const auto& transfer)
                                     { return Matches(transfer, handle, endpoint); }),
                      pending.end());
    }
    for (const CPendingTransfer& transfer : ended)
    {
        Complete(transfer, {result, 0});
    }
}

// The record is completed before it is posted, so whoever takes it from the queue finds it already
// completed.
void CBusCore::Complete(const CPendingTransfer& transfer, const Platform::CTransferResult& result)
{
    transfer.Record->Complete(result);
    if (transfer.Queue != nullptr)
    {
        transfer.Queue->Post(transfer.Key, transfer.Record);
    }
}

} // namespace Frelk::Emulator::Bus

// Devices on the legacy driver: opening with the driver's event notification, blocking writes,
// and the completion thread that dispatches every legacy transfer.
#include "external/orvel/usb/USBMan.h"
#include "external/orvel/usb/platform/LegacyIoctl.h"

#include <algorithm>
#include <array>

namespace Orvel::USB
{

namespace
{

constexpr int MaxStaleDriverEvents = 1024;
constexpr std::chrono::milliseconds SyncWritePoll{10};
constexpr std::chrono::milliseconds CompletionDrainPoll{1};

// Throws the driver's failure of draining the event queue left from an earlier session.
void DrainDriverEvents(Platform::ILegacyDevice& device)
{
    std::array<std::uint8_t, Platform::LegacyIoctl::EventRecordSize> record{};
    for (int i = 0; i < MaxStaleDriverEvents; ++i)
    {
        Platform::CTransferResult fetched = device.IoControl(Platform::LegacyIoctl::GetEvent, {}, record);
        if (!fetched.IsOk())
        {
            throw XUSBException(ResultInterruptFailed, fetched.Result.SystemError);
        }
        if (fetched.Count == 0)
        {
            return;
        }
    }
}

} // namespace

// The device is attached to the completion queue at once, so that every transfer on it, reads or
// writes, completes through the completion thread.
void CUSBMan::OpenLegacy(CDeviceSlot& slot)
{
    std::unique_ptr<Platform::ILegacyDevice> device;
    Platform::CResult opened = m_platform.OpenLegacy(slot.Path, device);
    if (!opened.IsOk())
    {
        ThrowOpenFailure(slot, opened);
    }
    if (slot.UsesDriverEvents)
    {
        DrainDriverEvents(*device);
        Platform::CResult registered = device->RegisterEventNotification(slot.DriverEvent);
        if (!registered.IsOk())
        {
            throw XUSBException(ResultRegisterEventFailed, registered.SystemError);
        }
    }
    Platform::CResult attached = device->AttachCompletionQueue(m_completions, slot.Index);
    if (!attached.IsOk())
    {
        throw XUSBException(ResultCompletionQueueFailed, attached.SystemError);
    }
    slot.SetLegacyDevice(std::move(device));
}

// Releasing the device cancels its transfers and posts their completions; the slot's records are
// free again once the completion thread has handled them all.
void CUSBMan::CloseLegacy(CDeviceSlot& slot)
{
    slot.SetLegacyDevice(nullptr);
    WaitForLegacyCompletions(slot);
}

void CUSBMan::WaitForLegacyCompletions(CDeviceSlot& slot)
{
    while (slot.LegacyInFlight.load() > 0)
    {
        std::this_thread::sleep_for(CompletionDrainPoll);
    }
}

// The data is copied into the slot's own buffer: after a time-out the transfer may still be
// reading it. Its completion also reaches the completion thread, which reports it with user
// value 0.
std::size_t CUSBMan::WriteSyncLegacy(CDeviceSlot& slot, const std::uint8_t* data, std::size_t length,
                                     std::chrono::milliseconds limit)
{
    if (slot.SyncWriteRecord.IsInFlight())
    {
        throw XUSBException(ResultWriteFailed, ConditionError(ECondition::InUse));
    }
    std::copy_n(data, length, slot.SyncWriteBuffer.begin());
    slot.SyncWriteRecord.Clear();
    slot.LegacyInFlight.fetch_add(1);
    auto started = std::chrono::steady_clock::now();
    Platform::CResult start = slot.GetLegacyDevice()->StartWrite(
        std::span<const std::uint8_t>(slot.SyncWriteBuffer.data(), length), slot.SyncWriteRecord);
    if (!start.IsOk())
    {
        slot.LegacyInFlight.fetch_sub(1);
        throw XUSBException(ResultWriteFailed, start.SystemError);
    }
    for (;;)
    {
        Platform::CTransferResult transfer = slot.SyncWriteRecord.GetResult(false);
        if (transfer.IsOk())
        {
            return transfer.Count;
        }
        bool timedOut = std::chrono::steady_clock::now() - started >= limit;
        if (transfer.Result.Status != Platform::EStatus::Pending || timedOut)
        {
            throw XUSBException(ResultWriteFailed, transfer.Result.SystemError);
        }
        std::this_thread::sleep_for(SyncWritePoll);
    }
}

// Completion thread; it ends when the queue is closed.
void CUSBMan::RunCompletionThread()
{
    for (;;)
    {
        Platform::CCompletionQueue::CEntry entry = m_completions.Get();
        if (entry.Outcome == Platform::CCompletionQueue::EWait::Closed)
        {
            return;
        }
        if (entry.Outcome == Platform::CCompletionQueue::EWait::Completion && entry.Record != nullptr)
        {
            DispatchLegacyCompletion(entry.Key, entry.Record);
        }
    }
}

// Completion thread.
void CUSBMan::DispatchLegacyCompletion(std::uintptr_t key, Platform::COverlapped* record)
{
    if (key >= m_slots.size())
    {
        return;
    }
    CDeviceSlot& slot = *m_slots[key];
    if (record == &slot.ReadRecord)
    {
        CompleteLegacyRead(slot);
    }
    else if (record == &slot.WriteRecord)
    {
        ReportQueuedWrite(slot, slot.WriteRecord, ResultWriteFailed);
        slot.ReleaseWrite();
    }
    else if (record == &slot.SyncWriteRecord)
    {
        Platform::CTransferResult transfer = slot.SyncWriteRecord.GetResult(true);
        CUSBResult result =
            transfer.IsOk() ? CUSBResult{0, 0} : CUSBResult{ResultWriteFailed, transfer.Result.SystemError};
        slot.Deliver([&](IStreamCallback& callback)
                     { callback.OnWrite(result, transfer.Count, 0, slot.WriteSequence.load()); });
    }
    else
    {
        slot.Deliver([](IStreamCallback& callback) { callback.OnStreamError({ResultNoMatchingRecord, 0}); });
        return;
    }
    slot.LegacyInFlight.fetch_sub(1);
}

// Completion thread. While priming, a failed first read is retried rather than reported.
void CUSBMan::CompleteLegacyRead(CDeviceSlot& slot)
{
    FinishRead(slot, slot.ReadRecord.GetResult(true), slot.Priming.load() ? ResultSuccess : ResultReadFailed);
}

} // namespace Orvel::USB

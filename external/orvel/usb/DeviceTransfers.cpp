// Reads and writes of both driver kinds: starting them (GUI thread) and the completion steps the
// kinds share (worker threads).
#include "external/orvel/usb/USBMan.h"

#include <algorithm>
#include <cerrno>

namespace Orvel::USB
{

namespace
{

constexpr std::chrono::milliseconds WritePendingPoll{1};
constexpr int WriteSyncPendingPolls = 100;

// Counts a legacy transfer from its start to its dispatch by the completion thread.
Platform::CResult StartLegacyTransfer(CDeviceSlot& slot, const std::function<Platform::CResult()>& start)
{
    slot.LegacyInFlight.fetch_add(1);
    Platform::CResult started = start();
    if (!started.IsOk())
    {
        slot.LegacyInFlight.fetch_sub(1);
    }
    return started;
}

} // namespace

void CUSBMan::ReadAsync(std::int32_t slotIndex)
{
    CDeviceSlot& slot = OpenSlotAt(slotIndex, ResultReadFailed);
    if (slot.ReadPending.load())
    {
        throw XUSBException(ResultReadAlreadyPending, 0);
    }
    Platform::CResult started = StartBulkRead(slot);
    if (!started.IsOk())
    {
        throw XUSBException(ResultReadFailed, started.SystemError);
    }
}

Platform::CResult CUSBMan::StartBulkRead(CDeviceSlot& slot)
{
    slot.ReadPending.store(true);
    std::span<std::uint8_t> buffer(slot.ReadBuffer);
    Platform::CResult started;
    if (slot.IsWinUsb())
    {
        slot.BulkInEvent.Reset();
        started = slot.WinUsbDevice->StartRead(slot.BulkInPipe, buffer, slot.BulkInRecord);
    }
    else
    {
        slot.ReadRecord.Clear();
        started = StartLegacyTransfer(slot, [&]
                                      { return slot.GetLegacyDevice()->StartRead(buffer, slot.ReadRecord); });
    }
    if (!started.IsOk())
    {
        slot.ReadPending.store(false);
    }
    return started;
}

// Waits without limit for the previous queued write: its completion, on a worker thread, clears
// write pending whatever the GUI thread does, and wakes this wait.
std::int32_t CUSBMan::WriteAsync(std::int32_t slotIndex, const std::uint8_t* data, std::size_t length,
                                 std::uint64_t userValue)
{
    if (length > TransferBufferSize)
    {
        throw XUSBException(ResultWriteFailed, 0);
    }
    CDeviceSlot& slot = OpenSlotAt(slotIndex, ResultWriteFailed);
    while (slot.WritePending.exchange(true))
    {
        slot.WritePending.wait(true);
    }
    slot.WriteUserValue.store(userValue);
    std::int32_t sequence = m_writeSequence.Next();
    slot.WriteSequence.store(sequence);
    std::copy_n(data, length, slot.WriteBuffer.begin());
    std::span<const std::uint8_t> buffer(slot.WriteBuffer.data(), length);
    Platform::CResult started;
    if (slot.IsWinUsb())
    {
        slot.BulkOutEvent.Reset();
        started = slot.WinUsbDevice->StartWrite(slot.BulkOutPipe, buffer, slot.BulkOutRecord);
    }
    else
    {
        slot.WriteRecord.Clear();
        started = StartLegacyTransfer(
            slot, [&] { return slot.GetLegacyDevice()->StartWrite(buffer, slot.WriteRecord); });
    }
    if (!started.IsOk())
    {
        slot.WritePending.store(false);
        throw XUSBException(ResultWriteFailed, started.SystemError);
    }
    return sequence;
}

std::size_t CUSBMan::WriteSync(std::int32_t slotIndex, const std::uint8_t* data, std::size_t length)
{
    if (length > TransferBufferSize)
    {
        throw XUSBException(ResultWriteFailed, 0);
    }
    CDeviceSlot& slot = OpenSlotAt(slotIndex, ResultWriteFailed);
    for (int poll = 0; poll < WriteSyncPendingPolls && slot.WritePending.load(); ++poll)
    {
        std::this_thread::sleep_for(WritePendingPoll);
    }
    if (slot.WritePending.load())
    {
        throw XUSBException(ResultWriteFailed, EBUSY);
    }
    slot.WriteUserValue.store(0);
    if (!slot.IsWinUsb())
    {
        return WriteSyncLegacy(slot, data, length);
    }
    Platform::CTransferResult written =
        slot.WinUsbDevice->WriteSync(slot.BulkOutPipe, std::span<const std::uint8_t>(data, length));
    if (written.Count == 0)
    {
        throw XUSBException(ResultWriteFailed, written.Result.SystemError);
    }
    return written.Count;
}

// Worker thread (pipe thread or completion thread) of a queued write.
void CUSBMan::CompleteQueuedWrite(CDeviceSlot& slot, Platform::COverlapped& record, std::int32_t failureCode)
{
    Platform::CTransferResult transfer = record.GetResult(true);
    CUSBResult result{0, 0};
    if (!transfer.IsOk())
    {
        result = {failureCode, transfer.Result.SystemError};
    }
    slot.Deliver(
        [&](IStreamCallback& callback)
        { callback.OnWrite(result, transfer.Count, slot.WriteUserValue.load(), slot.WriteSequence.load()); });
    slot.WritePending.store(false);
    slot.WritePending.notify_all();
}

// Worker thread of a completed read: hands the data over, then lets the GUI thread start the next
// read. A failed read ends reading until the device is opened again.
void CUSBMan::FinishRead(CDeviceSlot& slot, const CUSBResult& result, std::size_t count)
{
    if (count != 0)
    {
        slot.Deliver([&](IStreamCallback& callback)
                     { callback.OnRead(result, slot.ReadBuffer.data(), count); });
    }
    slot.ReadPending.store(false);
    if (result.Code == ResultSuccess && !slot.Closing.load())
    {
        m_window->PostReadAgain(slot.Index);
    }
}

} // namespace Orvel::USB

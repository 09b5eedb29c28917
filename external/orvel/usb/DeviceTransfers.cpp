// Reads and writes of both driver kinds: starting them (GUI thread) and the completion steps the
// kinds share (worker threads).
#include "external/orvel/usb/USBMan.h"

#include <algorithm>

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

// The WinUSB kind never waits: a write queues behind the one in flight (DeviceIoWinUsb.cpp). The
// legacy kind waits at most the write limit for the previous queued write: its completion, on the
// completion thread, releases write pending whatever the GUI thread does.
std::int32_t CUSBMan::WriteAsync(std::int32_t slotIndex, const std::uint8_t* data, std::size_t length,
                                 std::uint64_t userValue)
{
    if (length > TransferBufferSize)
    {
        throw XUSBException(ResultWriteFailed, 0);
    }
    CDeviceSlot& slot = OpenSlotAt(slotIndex, ResultWriteFailed);
    if (slot.IsWinUsb())
    {
        return QueueWinUsbWrite(slot, std::span<const std::uint8_t>(data, length), userValue);
    }
    if (!slot.TakeWrite(m_limits.Write))
    {
        throw XUSBException(ResultWriteFailed, ConditionError(ECondition::TimedOut));
    }
    slot.WriteUserValue.store(userValue);
    std::int32_t sequence = m_writeSequence.Next();
    slot.WriteSequence.store(sequence);
    std::copy_n(data, length, slot.WriteBuffer.begin());
    std::span<const std::uint8_t> buffer(slot.WriteBuffer.data(), length);
    slot.WriteRecord.Clear();
    Platform::CResult started = StartLegacyTransfer(
        slot, [&] { return slot.GetLegacyDevice()->StartWrite(buffer, slot.WriteRecord); });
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
        throw XUSBException(ResultWriteFailed, ConditionError(ECondition::InUse));
    }
    slot.WriteUserValue.store(0);
    if (!slot.IsWinUsb())
    {
        return WriteSyncLegacy(slot, data, length, m_limits.Write);
    }
    return WriteSyncWinUsb(slot, data, length);
}

// The caller's data is written in place, so a write that outlasts the limit is aborted before
// this returns: afterwards nothing uses the data any more.
std::size_t CUSBMan::WriteSyncWinUsb(CDeviceSlot& slot, const std::uint8_t* data, std::size_t length)
{
    Platform::COverlapped& record = slot.SyncWriteRecord;
    Platform::CResult started =
        slot.WinUsbDevice->StartWrite(slot.BulkOutPipe, std::span<const std::uint8_t>(data, length), record);
    if (!started.IsOk())
    {
        throw XUSBException(ResultWriteFailed, started.SystemError);
    }
    if (!record.WaitFor(m_limits.Write))
    {
        slot.WinUsbDevice->AbortPipe(slot.BulkOutPipe);
        throw XUSBException(ResultWriteFailed, ConditionError(ECondition::TimedOut));
    }
    Platform::CTransferResult written = record.GetResult(false);
    if (written.Count == 0)
    {
        throw XUSBException(ResultWriteFailed, written.Result.SystemError);
    }
    return written.Count;
}

// Worker thread (pipe thread or completion thread) of a queued write: reports it; the caller then
// lets the next write go. A write the pipe thread aborted at its deadline is reported as timed out.
CUSBResult CUSBMan::ReportQueuedWrite(CDeviceSlot& slot, Platform::COverlapped& record,
                                      std::int32_t failureCode, bool overdue)
{
    Platform::CTransferResult transfer = record.GetResult(true);
    CUSBResult result{0, 0};
    if (overdue && transfer.Result.Status == Platform::EStatus::Cancelled)
    {
        result = {ResultWriteFailed, ConditionError(ECondition::TimedOut)};
    }
    else if (!transfer.IsOk())
    {
        result = {failureCode, transfer.Result.SystemError};
    }
    slot.Deliver(
        [&](IStreamCallback& callback)
        { callback.OnWrite(result, transfer.Count, slot.WriteUserValue.load(), slot.WriteSequence.load()); });
    return result;
}

// Worker thread of a completed read: hands the data or the failure over, then lets the GUI
// thread start the next read. A read that failed because the device left or was cancelled is
// not reported (the removal or the close says it all); any failed read ends reading until the
// device is opened again. failureCode 0 takes a failure as an empty read.
void CUSBMan::FinishRead(CDeviceSlot& slot, const Platform::CTransferResult& transfer,
                         std::int32_t failureCode)
{
    const Platform::EStatus status = transfer.Result.Status;
    CUSBResult result{0, 0};
    if (!transfer.IsOk())
    {
        result = {failureCode, transfer.Result.SystemError};
    }
    const bool reportFailure = result.Code != ResultSuccess && status != Platform::EStatus::NoDevice &&
                               status != Platform::EStatus::Cancelled;
    if (transfer.Count != 0 || reportFailure)
    {
        slot.Deliver([&](IStreamCallback& callback)
                     { callback.OnRead(result, slot.ReadBuffer.data(), transfer.Count); });
    }
    slot.ReadPending.store(false);
    if (result.Code == ResultSuccess && !slot.Closing.load())
    {
        m_window->PostReadAgain(slot.Index);
    }
}

} // namespace Orvel::USB

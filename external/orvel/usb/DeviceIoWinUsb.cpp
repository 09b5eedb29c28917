// Devices of the WinUSB kind: the three pipes, and the pipe thread that waits for their
// completions.
#include "external/orvel/usb/USBMan.h"

#include <algorithm>
#include <optional>

namespace Orvel::USB
{

namespace
{

constexpr std::uint8_t InDirection = 0x80;

struct CPipes
{
    std::optional<std::uint8_t> Interrupt;
    std::optional<std::uint8_t> BulkIn;
    std::optional<std::uint8_t> BulkOut;
};

// A later pipe of the same kind replaces an earlier one.
CPipes FindPipes(Platform::IWinUsbDevice& device)
{
    CPipes pipes;
    for (const Platform::CPipeInfo& pipe : device.QueryPipes())
    {
        if (pipe.Type == Platform::EPipeType::Interrupt)
        {
            pipes.Interrupt = pipe.PipeId;
        }
        else if (pipe.Type == Platform::EPipeType::Bulk)
        {
            (pipe.PipeId & InDirection ? pipes.BulkIn : pipes.BulkOut) = pipe.PipeId;
        }
    }
    return pipes;
}

} // namespace

void CUSBMan::OpenWinUsb(CDeviceSlot& slot)
{
    std::unique_ptr<Platform::IWinUsbDevice> device;
    Platform::CResult opened = m_platform.OpenWinUsb(slot.Path, device);
    if (!opened.IsOk())
    {
        ThrowOpenFailure(slot, opened);
    }
    CPipes pipes = FindPipes(*device);
    if (!pipes.Interrupt || !pipes.BulkIn || !pipes.BulkOut)
    {
        throw XUSBException(ResultOpenFailed, ConditionError(ECondition::NoDevice));
    }
    Platform::CResult policy = device->SetShortPacketTerminate(*pipes.BulkOut, true);
    if (!policy.IsOk())
    {
        throw XUSBException(ResultOpenFailed, policy.SystemError);
    }
    slot.InterruptPipe = *pipes.Interrupt;
    slot.BulkInPipe = *pipes.BulkIn;
    slot.BulkOutPipe = *pipes.BulkOut;
    for (Platform::CSyncEvent* event :
         {&slot.InterruptEvent, &slot.BulkInEvent, &slot.BulkOutEvent, &slot.StopEvent})
    {
        event->Reset();
    }
    slot.WinUsbDevice = std::move(device);
    slot.PipeThread = std::thread([this, &slot] { RunPipeThread(slot); });
}

// The pipe thread ends before anything it uses is released; aborting the pipes then completes
// every transfer still pending.
void CUSBMan::CloseWinUsb(CDeviceSlot& slot)
{
    slot.StopEvent.Set();
    if (slot.PipeThread.joinable())
    {
        slot.PipeThread.join();
    }
    for (std::uint8_t pipe : {slot.InterruptPipe, slot.BulkInPipe, slot.BulkOutPipe})
    {
        slot.WinUsbDevice->AbortPipe(pipe);
    }
    slot.TakeWaitingWrites();
    slot.WinUsbDevice.reset();
    slot.InterruptPipe = slot.BulkInPipe = slot.BulkOutPipe = 0;
}

// Pipe thread of one open device. Besides the completions it watches two deadlines: the queued
// write in flight and the retry of a failed interrupt read.
void CUSBMan::RunPipeThread(CDeviceSlot& slot)
{
    slot.InterruptFailures = 0;
    slot.InterruptRetryAt.reset();
    StartInterruptRead(slot);
    for (;;)
    {
        int fired = Platform::WaitForAny({&slot.StopEvent, &slot.InterruptEvent, &slot.BulkInEvent,
                                          &slot.BulkOutEvent, &slot.WriteStartedEvent},
                                         TimeToPipeDeadline(slot));
        switch (fired)
        {
        case Platform::WaitTimedOut:
            HandlePipeDeadlines(slot);
            break;
        case 1:
            slot.InterruptEvent.Reset();
            CompleteInterrupt(slot);
            break;
        case 2:
            slot.BulkInEvent.Reset();
            CompleteWinUsbRead(slot);
            break;
        case 3:
        {
            slot.BulkOutEvent.Reset();
            ContinueWinUsbWrites(slot, ReportQueuedWrite(slot, slot.BulkOutRecord, ResultWriteFailed), false);
            break;
        }
        case 4: // a queued write started: the next wait counts down to its deadline
            break;
        default: // the stop event, or a failed wait
            return;
        }
    }
}

// Pipe thread: how long it may wait before a deadline is due.
std::chrono::milliseconds CUSBMan::TimeToPipeDeadline(CDeviceSlot& slot) const
{
    using Clock = std::chrono::steady_clock;
    std::optional<Clock::time_point> due = slot.InterruptRetryAt;
    if (slot.BulkOutRecord.IsInFlight())
    {
        Clock::time_point writeDue{Clock::duration(slot.WriteDeadline.load())};
        due = due ? std::min(*due, writeDue) : writeDue;
    }
    if (!due)
    {
        return Platform::CSyncEvent::Infinite;
    }
    return std::max(std::chrono::milliseconds(0),
                    std::chrono::ceil<std::chrono::milliseconds>(*due - Clock::now()));
}

// Pipe thread.
void CUSBMan::HandlePipeDeadlines(CDeviceSlot& slot)
{
    const auto now = std::chrono::steady_clock::now();
    if (slot.InterruptRetryAt && now >= *slot.InterruptRetryAt)
    {
        slot.InterruptRetryAt.reset();
        StartInterruptRead(slot);
    }
    const std::chrono::steady_clock::time_point writeDue{
        std::chrono::steady_clock::duration(slot.WriteDeadline.load())};
    if (slot.BulkOutRecord.IsInFlight() && now >= writeDue)
    {
        AbortOverdueWrite(slot);
    }
}

// Pipe thread. The device has not taken the write in time: it is aborted and reported as timed
// out, unless it completed in the meantime.
void CUSBMan::AbortOverdueWrite(CDeviceSlot& slot)
{
    slot.WinUsbDevice->AbortPipe(slot.BulkOutPipe);
    slot.BulkOutEvent.Reset();
    const CUSBResult reported = ReportQueuedWrite(slot, slot.BulkOutRecord, ResultWriteFailed, true);
    ContinueWinUsbWrites(slot, reported, reported.Code != ResultSuccess);
}

// GUI thread. It never waits for the device: a write behind one in flight waits in the slot and
// the pipe thread starts it once that one has been reported, so the reports keep the writes'
// order. Only a device that has stopped taking data lets the waiting writes pile up.
std::int32_t CUSBMan::QueueWinUsbWrite(CDeviceSlot& slot, std::span<const std::uint8_t> data,
                                       std::uint64_t userValue)
{
    const std::int32_t sequence = m_writeSequence.Next();
    switch (slot.TakeWriteOrWait(data, userValue, sequence))
    {
    case CDeviceSlot::EWriteTurn::Waits:
        return sequence;
    case CDeviceSlot::EWriteTurn::QueueFull:
        throw XUSBException(ResultWriteFailed, ConditionError(ECondition::TimedOut));
    case CDeviceSlot::EWriteTurn::StartNow:
        break;
    }
    const Platform::CResult started = StartWinUsbWrite(slot, data, userValue, sequence);
    if (!started.IsOk())
    {
        slot.TakeWaitingWrites();
        throw XUSBException(ResultWriteFailed, started.SystemError);
    }
    return sequence;
}

// GUI thread (a write that found none in flight) or pipe thread (a waiting one); the caller holds
// write pending. The pipe thread watches the write's deadline.
Platform::CResult CUSBMan::StartWinUsbWrite(CDeviceSlot& slot, std::span<const std::uint8_t> data,
                                            std::uint64_t userValue, std::int32_t sequence)
{
    slot.WriteUserValue.store(userValue);
    slot.WriteSequence.store(sequence);
    std::copy(data.begin(), data.end(), slot.WriteBuffer.begin());
    slot.BulkOutEvent.Reset();
    slot.WriteDeadline.store((std::chrono::steady_clock::now() + m_limits.Write).time_since_epoch().count());
    const Platform::CResult started = slot.WinUsbDevice->StartWrite(
        slot.BulkOutPipe, std::span<const std::uint8_t>(slot.WriteBuffer.data(), data.size()),
        slot.BulkOutRecord);
    slot.WriteStartedEvent.Set();
    return started;
}

// Pipe thread, once a queued write has been reported: the next waiting write starts. Behind a
// write the device did not take in time they all fail at once, with the same report: the device
// has stopped taking data, and each would wait out the limit again. A closing slot drops them.
void CUSBMan::ContinueWinUsbWrites(CDeviceSlot& slot, const CUSBResult& reported, bool timedOut)
{
    if (timedOut || slot.Closing.load())
    {
        for (const CWaitingWrite& waiting : slot.TakeWaitingWrites())
        {
            slot.Deliver([&](IStreamCallback& callback)
                         { callback.OnWrite(reported, 0, waiting.UserValue, waiting.Sequence); });
        }
        return;
    }
    while (std::optional<CWaitingWrite> next = slot.NextWaitingWrite())
    {
        const Platform::CResult started = StartWinUsbWrite(slot, next->Data, next->UserValue, next->Sequence);
        if (started.IsOk())
        {
            return;
        }
        const CUSBResult failure{ResultWriteFailed, started.SystemError};
        slot.Deliver([&](IStreamCallback& callback)
                     { callback.OnWrite(failure, 0, next->UserValue, next->Sequence); });
    }
}

// Pipe thread. A read that cannot start ends interrupt reading for the device, silently.
bool CUSBMan::StartInterruptRead(CDeviceSlot& slot)
{
    slot.InterruptEvent.Reset();
    return slot.WinUsbDevice->StartRead(slot.InterruptPipe, slot.InterruptBuffer, slot.InterruptRecord)
        .IsOk();
}

// Pipe thread.
void CUSBMan::CompleteInterrupt(CDeviceSlot& slot)
{
    Platform::CTransferResult transfer = slot.InterruptRecord.GetResult(true);
    if (!transfer.IsOk())
    {
        CountInterruptFailure(slot, transfer.Result);
        return;
    }
    slot.InterruptFailures = 0;
    if (transfer.Count >= 1 && transfer.Count <= InterruptBufferSize)
    {
        slot.Deliver(
            [&](IStreamCallback& callback) {
                callback.OnInterrupt({0, 0}, slot.InterruptBuffer.data(), transfer.Count);
            });
    }
    StartInterruptRead(slot);
}

// Pipe thread. A device that left or a cancelled read ends interrupt reading without a word. Any
// other failure is tried again after a pause, and after a few in a row reported once, which
// ends interrupt reading: a pipe that fails at once every time must not keep a CPU busy.
void CUSBMan::CountInterruptFailure(CDeviceSlot& slot, const Platform::CResult& failure)
{
    if (failure.Status == Platform::EStatus::NoDevice || failure.Status == Platform::EStatus::Cancelled)
    {
        return;
    }
    if (++slot.InterruptFailures < m_limits.InterruptFailuresReported)
    {
        slot.InterruptRetryAt = std::chrono::steady_clock::now() + m_limits.InterruptRetryPause;
        return;
    }
    slot.Deliver(
        [&](IStreamCallback& callback) {
            callback.OnInterrupt({ResultInterruptFailed, failure.SystemError}, nullptr, 0);
        });
}

// Pipe thread.
void CUSBMan::CompleteWinUsbRead(CDeviceSlot& slot)
{
    FinishRead(slot, slot.BulkInRecord.GetResult(true), ResultReadFailed);
}

} // namespace Orvel::USB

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
            slot.BulkOutEvent.Reset();
            CompleteQueuedWrite(slot, slot.BulkOutRecord, ResultWriteFailed);
            break;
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
    CompleteQueuedWrite(slot, slot.BulkOutRecord, ResultWriteFailed, true);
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

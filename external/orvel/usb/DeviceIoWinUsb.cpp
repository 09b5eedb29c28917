// Devices of the WinUSB kind: the three pipes, and the pipe thread that waits for their
// completions.
#include "external/orvel/usb/USBMan.h"

#include <cerrno>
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
        throw XUSBException(ResultOpenFailed, ENODEV);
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

// Pipe thread of one open device.
void CUSBMan::RunPipeThread(CDeviceSlot& slot)
{
    StartInterruptRead(slot);
    for (;;)
    {
        int fired = Platform::WaitForAny(
            {&slot.StopEvent, &slot.InterruptEvent, &slot.BulkInEvent, &slot.BulkOutEvent});
        switch (fired)
        {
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
            CompleteQueuedWrite(slot, slot.BulkOutRecord, ResultReadFailed);
            break;
        default: // the stop event, or a failed wait
            return;
        }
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
    if (transfer.IsOk() && transfer.Count >= 1 && transfer.Count <= InterruptBufferSize)
    {
        slot.Deliver(
            [&](IStreamCallback& callback) {
                callback.OnInterrupt({0, 0}, slot.InterruptBuffer.data(), transfer.Count);
            });
    }
    StartInterruptRead(slot);
}

// Pipe thread.
void CUSBMan::CompleteWinUsbRead(CDeviceSlot& slot)
{
    Platform::CTransferResult transfer = slot.BulkInRecord.GetResult(true);
    if (!transfer.IsOk())
    {
        FinishRead(slot, {ResultReadFailed, transfer.Result.SystemError}, 0);
        return;
    }
    FinishRead(slot, {0, 0}, transfer.Count);
}

} // namespace Orvel::USB

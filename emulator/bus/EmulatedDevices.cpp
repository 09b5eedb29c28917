/*
 * Provides the two device front ends the platform hands out: a WinUSB-style one with three fixed
 * pipes and a legacy one. Both check their pipe, wrap reads and writes as CPendingTransfer, and
 * pass them to the shared core together with their device reference.
 */
#include "emulator/bus/EmulatedDevices.h"

#include <cerrno>

namespace Frelk::Emulator::Bus
{

namespace
{
// The packet sizes QueryPipes reports; the bulk size is the same 512 the bus uses to decide when
// to hold bytes back.
constexpr std::uint16_t InterruptPacketSize = 16;
constexpr std::uint16_t BulkPacketSize = 512;

bool IsInPipe(std::uint8_t pipeId)
{
    return pipeId == Usb::InterruptInEndpoint || pipeId == Usb::BulkInEndpoint;
}

Platform::CResult BadPipe()
{
    return {Platform::EStatus::Failed, EINVAL};
}

// Handle, queue and key are left empty; StartTransfer fills them in.
CPendingTransfer ReadOf(std::uint8_t endpoint, std::span<std::uint8_t> buffer, Platform::COverlapped& record)
{
    CPendingTransfer transfer;
    transfer.Endpoint = endpoint;
    transfer.ReadBuffer = buffer;
    transfer.Record = &record;
    return transfer;
}

// Only a span is kept, so the caller's data must outlive the transfer.
CPendingTransfer WriteOf(std::span<const std::uint8_t> data, Platform::COverlapped& record)
{
    CPendingTransfer transfer;
    transfer.Endpoint = Usb::BulkOutEndpoint;
    transfer.WriteData = data;
    transfer.Record = &record;
    return transfer;
}
} // namespace

Platform::CTransferResult CEmulatedWinUsbDevice::ControlTransfer(const Platform::CSetupPacket& setup,
                                                                 std::span<std::uint8_t> data)
{
    return m_core->ControlTransfer(m_ref, setup, data);
}

std::vector<Platform::CPipeInfo> CEmulatedWinUsbDevice::QueryPipes()
{
    return {{Platform::EPipeType::Interrupt, Usb::InterruptInEndpoint, InterruptPacketSize},
            {Platform::EPipeType::Bulk, Usb::BulkInEndpoint, BulkPacketSize},
            {Platform::EPipeType::Bulk, Usb::BulkOutEndpoint, BulkPacketSize}};
}

Platform::CResult CEmulatedWinUsbDevice::SetShortPacketTerminate(std::uint8_t pipeId, bool enable)
{
    return m_core->SetShortPacketTerminate(m_ref, pipeId, enable);
}

Platform::CResult CEmulatedWinUsbDevice::StartRead(std::uint8_t pipeId, std::span<std::uint8_t> buffer,
                                                   Platform::COverlapped& record)
{
    // Only the interrupt IN and bulk IN pipes accept reads.
    if (!IsInPipe(pipeId))
    {
        return BadPipe();
    }
    return m_core->StartTransfer(m_ref, ReadOf(pipeId, buffer, record));
}

Platform::CResult CEmulatedWinUsbDevice::StartWrite(std::uint8_t pipeId, std::span<const std::uint8_t> data,
                                                    Platform::COverlapped& record)
{
    if (pipeId != Usb::BulkOutEndpoint)
    {
        return BadPipe();
    }
    return m_core->StartTransfer(m_ref, WriteOf(data, record));
}

Platform::CResult CEmulatedWinUsbDevice::AbortPipe(std::uint8_t pipeId)
{
    // Cancels only the named pipe's transfers and reports success even when none were pending.
    if (!IsInPipe(pipeId) && pipeId != Usb::BulkOutEndpoint)
    {
        return BadPipe();
    }
    m_core->CancelTransfers(m_ref, pipeId);
    return {};
}

// The record lives on this stack; a start failure returns that result with zero bytes, and
// otherwise the record's result is returned.
Platform::CTransferResult CEmulatedWinUsbDevice::WriteSync(std::uint8_t pipeId,
                                                           std::span<const std::uint8_t> data)
{
    Platform::COverlapped record;
    const Platform::CResult started = StartWrite(pipeId, data, record);
    if (!started.IsOk())
    {
        return {started, 0};
    }
    return record.GetResult(true);
}

Platform::CTransferResult CEmulatedLegacyDevice::IoControl(std::uint32_t code,
                                                           std::span<const std::uint8_t> input,
                                                           std::span<std::uint8_t> output)
{
    return m_core->IoControl(m_ref, code, input, output);
}

Platform::CResult CEmulatedLegacyDevice::RegisterEventNotification(Platform::CSyncEvent& event)
{
    return m_core->RegisterEvent(m_ref, event);
}

Platform::CResult CEmulatedLegacyDevice::UnregisterEventNotification(Platform::CSyncEvent& event)
{
    return m_core->UnregisterEvent(m_ref, event);
}

Platform::CResult CEmulatedLegacyDevice::AttachCompletionQueue(Platform::CCompletionQueue& queue,
                                                               std::uintptr_t key)
{
    return m_core->AttachQueue(m_ref, queue, key);
}

// The legacy device reads only from the bulk IN endpoint.
Platform::CResult CEmulatedLegacyDevice::StartRead(std::span<std::uint8_t> buffer,
                                                   Platform::COverlapped& record)
{
    return m_core->StartTransfer(m_ref, ReadOf(Usb::BulkInEndpoint, buffer, record));
}

Platform::CResult CEmulatedLegacyDevice::StartWrite(std::span<const std::uint8_t> data,
                                                    Platform::COverlapped& record)
{
    return m_core->StartTransfer(m_ref, WriteOf(data, record));
}

Platform::CResult CEmulatedLegacyDevice::CancelIo()
{
    // An empty endpoint cancels every transfer of this handle.
    m_core->CancelTransfers(m_ref, std::nullopt);
    return {};
}

} // namespace Frelk::Emulator::Bus

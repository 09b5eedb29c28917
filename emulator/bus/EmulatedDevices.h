// Open device handles of the emulated bus, one per driver kind. Each holds the bus state alive,
// so a handle that outlives its bus answers NoDevice.
#pragma once

#include "emulator/bus/BusCore.h"

#include <memory>

namespace Frelk::Emulator::Bus
{

// A handle on one device opened through the WinUsb driver kind: each call goes to the shared core
// with m_ref, and the destructor closes that reference, so each handle closes its device exactly
// once.
class CEmulatedWinUsbDevice final : public Platform::IWinUsbDevice
{
public:
    // The reference comes from a successful Open on the core, and from here on this handle owns
    // it.
    CEmulatedWinUsbDevice(std::shared_ptr<CBusCore> core, CDeviceRef ref)
        : m_core(std::move(core)), m_ref(ref)
    {
    }
    // Copying is deleted so two handles never close the same reference; since the copy constructor
    // is user-declared, no move is generated either.
    CEmulatedWinUsbDevice(const CEmulatedWinUsbDevice&) = delete;
    CEmulatedWinUsbDevice& operator=(const CEmulatedWinUsbDevice&) = delete;
    // The handle's own share of the core keeps it alive here even when every platform view has
    // already been destroyed.
    ~CEmulatedWinUsbDevice() override { m_core->Close(m_ref); }

    Platform::CTransferResult ControlTransfer(const Platform::CSetupPacket& setup,
                                              std::span<std::uint8_t> data) override;
    std::vector<Platform::CPipeInfo> QueryPipes() override;
    Platform::CResult SetShortPacketTerminate(std::uint8_t pipeId, bool enable) override;
    Platform::CResult StartRead(std::uint8_t pipeId, std::span<std::uint8_t> buffer,
                                Platform::COverlapped& record) override;
    Platform::CResult StartWrite(std::uint8_t pipeId, std::span<const std::uint8_t> data,
                                 Platform::COverlapped& record) override;
    Platform::CResult AbortPipe(std::uint8_t pipeId) override;
    Platform::CTransferResult WriteSync(std::uint8_t pipeId, std::span<const std::uint8_t> data) override;

private:
    std::shared_ptr<CBusCore> m_core;
    // Const because a handle never switches to another device.
    const CDeviceRef m_ref;
};

// The legacy driver kind's handle, with the same ownership and close-on-destroy rule. It has a
// single unnamed pipe, I/O control codes and event or completion-queue notification in place of
// pipe ids.
class CEmulatedLegacyDevice final : public Platform::ILegacyDevice
{
public:
    CEmulatedLegacyDevice(std::shared_ptr<CBusCore> core, CDeviceRef ref)
        : m_core(std::move(core)), m_ref(ref)
    {
    }
    CEmulatedLegacyDevice(const CEmulatedLegacyDevice&) = delete;
    CEmulatedLegacyDevice& operator=(const CEmulatedLegacyDevice&) = delete;
    // Closing here ends the reference that OpenLegacy obtained with the legacy flag set.
    ~CEmulatedLegacyDevice() override { m_core->Close(m_ref); }

    Platform::CTransferResult IoControl(std::uint32_t code, std::span<const std::uint8_t> input,
                                        std::span<std::uint8_t> output) override;
    Platform::CResult RegisterEventNotification(Platform::CSyncEvent& event) override;
    Platform::CResult UnregisterEventNotification(Platform::CSyncEvent& event) override;
    Platform::CResult AttachCompletionQueue(Platform::CCompletionQueue& queue, std::uintptr_t key) override;
    Platform::CResult StartRead(std::span<std::uint8_t> buffer, Platform::COverlapped& record) override;
    Platform::CResult StartWrite(std::span<const std::uint8_t> data, Platform::COverlapped& record) override;
    Platform::CResult CancelIo() override;

private:
    std::shared_ptr<CBusCore> m_core;
    // The core reference this handle alone closes.
    const CDeviceRef m_ref;
};

} // namespace Frelk::Emulator::Bus

// An open instrument through libusb: the handle with the instrument interface claimed, control
// transfers, and the asynchronous transfers on its pipes.
#pragma once

#include "external/orvel/usb/platform/UsbPlatform.h"
#include "external/orvel/usb/platform/libusb/InstrumentInterface.h"
#include "external/orvel/usb/platform/libusb/TransferSet.h"

#include <array>
#include <atomic>
#include <libusb.h>
#include <memory>

namespace Orvel::USB::Platform::LibUsb
{

class CLibUsbContext;

class CLibUsbWinUsbDevice final : public IWinUsbDevice
{
public:
    // Opens the device and claims the interface. Fails with HeldByOther when another handle (of
    // any process) has claimed it, NoPermission when the user may not open it, NoDevice when it
    // has gone. A kernel driver bound to the interface, which should not happen, is detached for
    // as long as the device is open; when it cannot be, the open fails with a DetachFailure
    // number (LibUsbResult.h). GUI thread.
    static CResult Open(std::shared_ptr<CLibUsbContext> context, libusb_device* usbDevice,
                        CInstrumentInterface instrumentInterface, std::unique_ptr<IWinUsbDevice>& device);

    CLibUsbWinUsbDevice(const CLibUsbWinUsbDevice&) = delete;
    CLibUsbWinUsbDevice& operator=(const CLibUsbWinUsbDevice&) = delete;
    ~CLibUsbWinUsbDevice() override;

    CTransferResult ControlTransfer(const CSetupPacket& setup, std::span<std::uint8_t> data) override;
    std::vector<CPipeInfo> QueryPipes() override { return m_interface.Pipes; }
    CResult SetShortPacketTerminate(std::uint8_t pipeId, bool enable) override;
    CResult StartRead(std::uint8_t pipeId, std::span<std::uint8_t> buffer, COverlapped& record) override;
    CResult StartWrite(std::uint8_t pipeId, std::span<const std::uint8_t> data, COverlapped& record) override;
    CResult AbortPipe(std::uint8_t pipeId) override;
    CTransferResult WriteSync(std::uint8_t pipeId, std::span<const std::uint8_t> data) override;

private:
    CLibUsbWinUsbDevice(std::shared_ptr<CLibUsbContext> context, libusb_device_handle* handle,
                        CInstrumentInterface instrumentInterface, bool kernelDriverDetached);

    // Bulk or interrupt pipes of the interface in the given direction; none for anything else.
    const CPipeInfo* FindPipe(std::uint8_t pipeId, bool in) const;

    std::shared_ptr<CLibUsbContext> m_context;
    libusb_device_handle* const m_handle;
    const CInstrumentInterface m_interface;
    const bool m_kernelDriverDetached;
    // Short-packet-terminate per OUT endpoint number; any thread.
    std::array<std::atomic<bool>, 16> m_shortPacketTerminate{};
    CTransferSet m_transfers;
};

} // namespace Orvel::USB::Platform::LibUsb

// An open device of the WinUSB kind: the file handle (opened for overlapped I/O), its WinUSB
// interface, the pipes of alternate setting 0, and the overlapped transfers on them, completed on
// the device's watcher thread.
#pragma once

#include "external/orvel/usb/platform/UsbPlatform.h"
#include "external/orvel/usb/platform/windows/OverlappedRequests.h"

#include <memory>
#include <vector>
#include <windows.h>
#include <winusb.h>

namespace Orvel::USB::Platform::Windows
{

class CWindowsWinUsbDevice final : public IWinUsbDevice
{
public:
    // Takes the opened file handle (closed on failure): WinUsb_Initialize, the interface's
    // settings and pipes. GUI thread.
    static CResult Open(HANDLE file, std::unique_ptr<IWinUsbDevice>& device);

    CWindowsWinUsbDevice(const CWindowsWinUsbDevice&) = delete;
    CWindowsWinUsbDevice& operator=(const CWindowsWinUsbDevice&) = delete;
    // Aborts every pipe and waits for its transfers before freeing the interface.
    ~CWindowsWinUsbDevice() override;

    CTransferResult ControlTransfer(const CSetupPacket& setup, std::span<std::uint8_t> data) override;
    std::vector<CPipeInfo> QueryPipes() override { return m_pipes; }
    CResult SetShortPacketTerminate(std::uint8_t pipeId, bool enable) override;
    CResult StartRead(std::uint8_t pipeId, std::span<std::uint8_t> buffer, COverlapped& record) override;
    CResult StartWrite(std::uint8_t pipeId, std::span<const std::uint8_t> data, COverlapped& record) override;
    CResult AbortPipe(std::uint8_t pipeId) override;
    CTransferResult WriteSync(std::uint8_t pipeId, std::span<const std::uint8_t> data) override;

private:
    CWindowsWinUsbDevice(HANDLE file, WINUSB_INTERFACE_HANDLE usb, std::vector<CPipeInfo> pipes);

    // Bulk or interrupt pipes in the given direction; none for anything else.
    const CPipeInfo* FindPipe(std::uint8_t pipeId, bool in) const;
    CTransferResult ResultOf(OVERLAPPED& overlapped) const;

    const HANDLE m_file;
    const WINUSB_INTERFACE_HANDLE m_usb;
    const std::vector<CPipeInfo> m_pipes;
    COverlappedRequests m_requests;
};

} // namespace Orvel::USB::Platform::Windows

// An open device on the maker's legacy driver: DeviceIoControl with the driver's codes, overlapped
// reads and writes of the device, and the driver's notification event (a Win32 event the driver
// sets, passed on to the transport's event by the watcher thread).
#pragma once

#include "external/orvel/usb/platform/UsbPlatform.h"
#include "external/orvel/usb/platform/windows/OverlappedRequests.h"

#include <mutex>
#include <windows.h>

namespace Orvel::USB::Platform::Windows
{

class CWindowsLegacyDevice final : public ILegacyDevice
{
public:
    // Takes the opened file handle (closed on failure). GUI thread.
    static CResult Open(HANDLE file, std::unique_ptr<ILegacyDevice>& device);

    CWindowsLegacyDevice(const CWindowsLegacyDevice&) = delete;
    CWindowsLegacyDevice& operator=(const CWindowsLegacyDevice&) = delete;
    ~CWindowsLegacyDevice() override;

    CTransferResult IoControl(std::uint32_t code, std::span<const std::uint8_t> input,
                              std::span<std::uint8_t> output) override;
    CResult RegisterEventNotification(CSyncEvent& event) override;
    CResult UnregisterEventNotification(CSyncEvent& event) override;
    CResult AttachCompletionQueue(CCompletionQueue& queue, std::uintptr_t key) override;
    CResult StartRead(std::span<std::uint8_t> buffer, COverlapped& record) override;
    CResult StartWrite(std::span<const std::uint8_t> data, COverlapped& record) override;
    CResult CancelIo() override;

private:
    CWindowsLegacyDevice(HANDLE file, HANDLE driverEvent);

    // The driver's event handle as the register and unregister codes take it.
    CResult TellDriver(std::uint32_t code);
    CTransferResult ResultOf(OVERLAPPED& overlapped) const;
    // Watcher thread.
    void PassOnDriverEvent();

    const HANDLE m_file;
    // Auto-reset; the driver sets it, the watcher thread passes it on.
    const HANDLE m_driverEvent;
    std::mutex m_lock;
    CSyncEvent* m_notified = nullptr; // guarded by m_lock
    bool m_queueAttached = false;     // GUI thread only
    COverlappedRequests m_requests;
    CHandleWatcher m_eventWatcher;
};

} // namespace Orvel::USB::Platform::Windows

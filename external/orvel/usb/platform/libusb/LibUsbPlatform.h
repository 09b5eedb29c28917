// The libusb backend of the USB platform interface, the program's own for real instruments.
//
// Only the WinUSB kind exists here: every USB device of the maker's vendor id with the
// instrument interface (vendor-specific, with interrupt IN, bulk IN and bulk OUT endpoints) is
// one, under a path that changes whenever the device enumerates anew (DevicePath.h). The legacy
// classes list nothing. Hot-plug comes from libusb's hot-plug callback where the platform has
// one, else from a one-second poll; suspend and resume from systemd-logind. Where no udev daemon
// runs, libusb's list of devices never changes (LibUsbOptions.h): every listing and every open
// then starts a libusb context of its own, whose list is read from the bus as it is now.
//
// Threads: one libusb event thread per platform completes every transfer and runs the hot-plug
// callback; the poller and the sleep watcher have a thread each. All of them only set events,
// complete records and call the listener, one notification at a time.
//
// Without USB (libusb cannot start, or finds nothing) every class lists nothing, quietly.
#pragma once

#include "external/orvel/usb/platform/ListenerSlot.h"
#include "external/orvel/usb/platform/UsbPlatform.h"
#include "external/orvel/usb/platform/libusb/LibUsbOptions.h"

#include <memory>

namespace Orvel::USB::Platform
{
class CLogindSleepWatcher;
}

namespace Orvel::USB::Platform::LibUsb
{

class CDevicePoller;
class CLibUsbContext;

class CLibUsbPlatform final : public IUsbPlatform
{
public:
    explicit CLibUsbPlatform(CLibUsbOptions options = {});
    CLibUsbPlatform(const CLibUsbPlatform&) = delete;
    CLibUsbPlatform& operator=(const CLibUsbPlatform&) = delete;
    ~CLibUsbPlatform() override;

    void SetListener(IUsbPlatformListener* listener) override;
    CInterfaceList ListInterfaces(EInterfaceClass interfaceClass) override;
    CResult OpenWinUsb(const std::string& path, std::unique_ptr<IWinUsbDevice>& device) override;
    // There are no legacy devices here: NoDevice.
    CResult OpenLegacy(const std::string& path, std::unique_ptr<ILegacyDevice>& device) override;
    std::string SystemErrorText(int systemError) const override;
    // Holds logind's sleep delay while devices are open.
    void SetDevicesOpen(bool open) override;

    // libusb started; without it nothing is ever listed.
    bool HasUsb() const { return m_context != nullptr; }
    // Hot-plug comes from the poller, not from libusb's callback.
    bool IsPolling() const { return m_poller != nullptr; }
    // Every scan of the bus has a fresh libusb context (no udev daemon runs).
    bool RescansWithFreshContexts() const { return m_freshContexts; }

private:
    CInterfaceList ListInstruments();
    void StartWatching();
    // The context whose device list shows the bus as it is now; none without libusb.
    std::shared_ptr<CLibUsbContext> ScanContext() const;

    const CLibUsbOptions m_options;
    const bool m_freshContexts;
    CListenerSlot m_listener;
    std::shared_ptr<CLibUsbContext> m_context;
    std::unique_ptr<CDevicePoller> m_poller;
    std::unique_ptr<CLogindSleepWatcher> m_sleepWatcher;
};

// The maker that the program uses unless it runs on the emulated bus.
UsbPlatformMaker LibUsbPlatformMaker(CLibUsbOptions options = {});

} // namespace Orvel::USB::Platform::LibUsb

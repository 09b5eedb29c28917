// The Windows backend of the USB platform interface: SetupAPI enumeration of the five interface
// classes, devices opened with CreateFileW for overlapped I/O, WinUSB for the WinUSB kind and the
// maker's driver's I/O controls for the legacy kinds; arrival, removal and sleep from a hidden
// window (SystemNotifier.h). An instrument that WinUSB serves under another interface class is
// listed with the WinUSB kind; one without a usable driver is listed under a path that fails to
// open with the driver-missing text (InstrumentDrivers.h). Open devices do not hold sleep back:
// Windows announces sleep, and the transport closes them then.
//
// Threads: each open device has one watcher thread that completes its transfers (and passes on
// the legacy driver's event); the notifier has its window thread. They only set events, complete
// records, post to completion queues and call the listener, one notification at a time.
#pragma once

#include "external/orvel/usb/platform/ListenerSlot.h"
#include "external/orvel/usb/platform/UsbPlatform.h"

#include <map>
#include <memory>
#include <mutex>
#include <windows.h>

namespace Orvel::USB::Platform::Windows
{

class CSystemNotifier;
class ISystemDevices;

class CWindowsPlatform final : public IUsbPlatform
{
public:
    // devices: how interfaces are listed and opened (the system's, or a test's).
    explicit CWindowsPlatform(std::unique_ptr<ISystemDevices> devices);
    CWindowsPlatform(const CWindowsPlatform&) = delete;
    CWindowsPlatform& operator=(const CWindowsPlatform&) = delete;
    ~CWindowsPlatform() override;

    void SetListener(IUsbPlatformListener* listener) override;
    CInterfaceList ListInterfaces(EInterfaceClass interfaceClass) override;
    // A path is of the kind whose class listed it last; one never listed is opened as asked. A
    // driver-missing path fails with NoPermission and DriverMissingError.
    CResult OpenWinUsb(const std::string& path, std::unique_ptr<IWinUsbDevice>& device) override;
    CResult OpenLegacy(const std::string& path, std::unique_ptr<ILegacyDevice>& device) override;
    // FormatMessageW's text of a Win32 error number.
    std::string SystemErrorText(int systemError) const override;
    // Win32 numbers, which SystemErrorText words.
    int ConditionError(ECondition condition) const override;
    // The notifier's hidden window (tests send it WM_DEVICECHANGE and WM_POWERBROADCAST).
    HWND NotificationWindow() const;

private:
    // GUI thread: WinUSB instruments of other interface classes and those without a driver.
    void AddInstrumentsOfOtherDrivers(CInterfaceList& list);
    // GUI thread: opens the path when it is not known to be of the other kind.
    HANDLE OpenOfKind(const std::string& path, bool legacy, CResult& failure);

    const std::unique_ptr<ISystemDevices> m_devices;
    CListenerSlot m_listener;
    std::mutex m_lock;
    std::map<std::string, bool> m_legacyPaths; // guarded by m_lock: path -> listed by a legacy class
    std::unique_ptr<CSystemNotifier> m_notifier;
};

// The maker of the program on Windows: the system's devices.
UsbPlatformMaker WindowsPlatformMaker();

} // namespace Orvel::USB::Platform::Windows

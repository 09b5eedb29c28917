/*
 * CWindowsPlatform joins the system seam, the notifier and the device classes. ListInterfaces asks
 * the seam for one class, adds to the WinUSB list the instrument's paths under other drivers and
 * its driver-missing paths, and records for each path whether a legacy class listed it. OpenWinUsb
 * and OpenLegacy check that record through OpenOfKind, then hand the opened file to
 * CWindowsWinUsbDevice or CWindowsLegacyDevice, which take over the handle. m_lock guards only
 * that record.
 */
#include "external/orvel/usb/platform/windows/WindowsPlatform.h"

#include "external/orvel/usb/platform/windows/InstrumentDrivers.h"
#include "external/orvel/usb/platform/windows/InterfaceGuids.h"
#include "external/orvel/usb/platform/windows/LegacyDevice.h"
#include "external/orvel/usb/platform/windows/SystemDevices.h"
#include "external/orvel/usb/platform/windows/SystemNotifier.h"
#include "external/orvel/usb/platform/windows/Win32Result.h"
#include "external/orvel/usb/platform/windows/WinUsbDevice.h"

#include <algorithm>

namespace Orvel::USB::Platform::Windows
{

// m_listener is declared before m_notifier, so the slot exists when the notifier's thread starts.
CWindowsPlatform::CWindowsPlatform(std::unique_ptr<ISystemDevices> devices)
    : m_devices(std::move(devices)), m_notifier(std::make_unique<CSystemNotifier>(m_listener))
{
}

CWindowsPlatform::~CWindowsPlatform()
{
    // Joins the window thread first, so it can no longer call the listener while the other members
    // go.
    m_notifier.reset();
}

void CWindowsPlatform::SetListener(IUsbPlatformListener* listener)
{
    m_listener.Set(listener);
}

CInterfaceList CWindowsPlatform::ListInterfaces(EInterfaceClass interfaceClass)
{
    CInterfaceList list = m_devices->ListInterfaces(InterfaceGuidOf(interfaceClass));
    if (interfaceClass == EInterfaceClass::WinUsb)
    {
        AddInstrumentsOfOtherDrivers(list);
    }
    std::lock_guard lock(m_lock);
    for (const std::string& path : list.Paths)
    {
        // A later listing overwrites the kind, so a path listed by both kinds takes the kind of
        // the class listed last; entries are never removed.
        m_legacyPaths[path] = IsLegacyClass(interfaceClass);
    }
    return list;
}

// Instruments that WinUSB serves under a class of its own are opened like any other; one without
// a usable driver gets its driver-missing path.
void CWindowsPlatform::AddInstrumentsOfOtherDrivers(CInterfaceList& list)
{
    const auto add = [&list](const std::string& path)
    {
        // Paths that the WinUSB class already listed are not added twice.
        if (std::find(list.Paths.begin(), list.Paths.end(), path) == list.Paths.end())
        {
            list.Paths.push_back(path);
        }
    };
    for (const CInstrumentNode& node : m_devices->FindInstruments())
    {
        // Such a node gets no interface listing; only its driver-missing path is added.
        if (LacksUsableDriver(node))
        {
            add(DriverMissingPath(node));
            continue;
        }
        for (const GUID& interfaceClass : ForeignWinUsbClasses(node))
        {
            for (const std::string& path : m_devices->ListInterfaces(interfaceClass).Paths)
            {
                add(path);
            }
        }
    }
}

HANDLE CWindowsPlatform::OpenOfKind(const std::string& path, bool legacy, CResult& failure)
{
    {
        std::lock_guard lock(m_lock);
        auto known = m_legacyPaths.find(path);
        // A path absent from the map is opened as asked; one listed under the other kind fails as
        // ERROR_DEV_NOT_EXIST, which ResultOfWin32 reads as NoDevice.
        if (known != m_legacyPaths.end() && known->second != legacy)
        {
            failure = ResultOfWin32(ERROR_DEV_NOT_EXIST);
            return INVALID_HANDLE_VALUE;
        }
    }
    // The lock covers only the map lookup, not the open.
    HANDLE file = m_devices->Open(path);
    if (file == INVALID_HANDLE_VALUE)
    {
        // Read right after the failed Open, before another call can change the thread's last
        // error.
        failure = LastWin32Result();
    }
    return file;
}

CResult CWindowsPlatform::OpenWinUsb(const std::string& path, std::unique_ptr<IWinUsbDevice>& device)
{
    if (IsDriverMissingPath(path))
    {
        // Answered without touching the system; Win32ErrorText words DriverMissingError as the
        // driver-missing text.
        return {EStatus::NoPermission, DriverMissingError};
    }
    CResult failure;
    HANDLE file = OpenOfKind(path, false, failure);
    // CWindowsWinUsbDevice::Open owns the handle from here and closes it when it fails.
    return file == INVALID_HANDLE_VALUE ? failure : CWindowsWinUsbDevice::Open(file, device);
}

CResult CWindowsPlatform::OpenLegacy(const std::string& path, std::unique_ptr<ILegacyDevice>& device)
{
    CResult failure;
    HANDLE file = OpenOfKind(path, true, failure);
    return file == INVALID_HANDLE_VALUE ? failure : CWindowsLegacyDevice::Open(file, device);
}

std::string CWindowsPlatform::SystemErrorText(int systemError) const
{
    return Win32ErrorText(systemError);
}

int CWindowsPlatform::ConditionError(ECondition condition) const
{
    switch (condition)
    {
    case ECondition::TimedOut:
        return ERROR_SEM_TIMEOUT;
    case ECondition::InUse:
        return ERROR_BUSY;
    case ECondition::NoDevice:
        break;
    }
    // NoDevice, and any value outside the listed cases, give ERROR_DEVICE_NOT_CONNECTED, which
    // StatusOf reads as NoDevice.
    return ERROR_DEVICE_NOT_CONNECTED;
}

HWND CWindowsPlatform::NotificationWindow() const
{
    return m_notifier->Window();
}

UsbPlatformMaker WindowsPlatformMaker()
{
    // Each call of the maker builds a new platform with its own notifier thread.
    return [] { return std::make_unique<CWindowsPlatform>(MakeSetupApiDevices()); };
}

} // namespace Orvel::USB::Platform::Windows

#include "external/orvel/usb/platform/windows/WindowsPlatform.h"

#include "external/orvel/usb/platform/windows/InterfaceGuids.h"
#include "external/orvel/usb/platform/windows/LegacyDevice.h"
#include "external/orvel/usb/platform/windows/SystemDevices.h"
#include "external/orvel/usb/platform/windows/SystemNotifier.h"
#include "external/orvel/usb/platform/windows/Win32Result.h"
#include "external/orvel/usb/platform/windows/WinUsbDevice.h"

namespace Orvel::USB::Platform::Windows
{

CWindowsPlatform::CWindowsPlatform(std::unique_ptr<ISystemDevices> devices)
    : m_devices(std::move(devices)), m_notifier(std::make_unique<CSystemNotifier>(m_listener))
{
}

CWindowsPlatform::~CWindowsPlatform()
{
    m_notifier.reset();
    SetThreadExecutionState(ES_CONTINUOUS);
}

void CWindowsPlatform::SetListener(IUsbPlatformListener* listener)
{
    m_listener.Set(listener);
}

CInterfaceList CWindowsPlatform::ListInterfaces(EInterfaceClass interfaceClass)
{
    CInterfaceList list = m_devices->ListInterfaces(InterfaceGuidOf(interfaceClass));
    std::lock_guard lock(m_lock);
    for (const std::string& path : list.Paths)
    {
        m_legacyPaths[path] = IsLegacyClass(interfaceClass);
    }
    return list;
}

HANDLE CWindowsPlatform::OpenOfKind(const std::string& path, bool legacy, CResult& failure)
{
    {
        std::lock_guard lock(m_lock);
        auto known = m_legacyPaths.find(path);
        if (known != m_legacyPaths.end() && known->second != legacy)
        {
            failure = ResultOfWin32(ERROR_DEV_NOT_EXIST);
            return INVALID_HANDLE_VALUE;
        }
    }
    HANDLE file = m_devices->Open(path);
    if (file == INVALID_HANDLE_VALUE)
    {
        failure = LastWin32Result();
    }
    return file;
}

CResult CWindowsPlatform::OpenWinUsb(const std::string& path, std::unique_ptr<IWinUsbDevice>& device)
{
    CResult failure;
    HANDLE file = OpenOfKind(path, false, failure);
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
    return ERROR_DEVICE_NOT_CONNECTED;
}

void CWindowsPlatform::SetDevicesOpen(bool open)
{
    SetThreadExecutionState(open ? ES_CONTINUOUS | ES_SYSTEM_REQUIRED : ES_CONTINUOUS);
}

HWND CWindowsPlatform::NotificationWindow() const
{
    return m_notifier->Window();
}

UsbPlatformMaker WindowsPlatformMaker()
{
    return [] { return std::make_unique<CWindowsPlatform>(MakeSetupApiDevices()); };
}

} // namespace Orvel::USB::Platform::Windows

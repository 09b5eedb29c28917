// The few system calls that find and open device interfaces: SetupAPI enumeration of one
// interface class and CreateFileW of a listed path. The backend reaches devices only through
// this seam; the program uses the system's, tests may give a bus of their own.
#pragma once

#include "external/orvel/usb/platform/UsbPlatform.h"

#include <memory>
#include <string>
#include <windows.h>

namespace Orvel::USB::Platform::Windows
{

class ISystemDevices
{
public:
    virtual ~ISystemDevices() = default;

    // The present interfaces of the class, in SetupAPI's member order. May block briefly.
    virtual CInterfaceList ListInterfaces(const GUID& interfaceClass) = 0;

    // Opens the path for exclusive overlapped I/O; INVALID_HANDLE_VALUE with the system error
    // set (GetLastError) when it cannot.
    virtual HANDLE Open(const std::string& path) = 0;
};

// SetupDiGetClassDevsW / SetupDiEnumDeviceInterfaces / SetupDiGetDeviceInterfaceDetailW and
// CreateFileW with FILE_FLAG_OVERLAPPED.
std::unique_ptr<ISystemDevices> MakeSetupApiDevices();

} // namespace Orvel::USB::Platform::Windows

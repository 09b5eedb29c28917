// The few system calls that find and open device interfaces: SetupAPI enumeration of one
// interface class, the instrument's device nodes whatever driver serves them, and CreateFileW of a
// listed path. The backend reaches devices only through this seam; the program uses the system's,
// tests may give a bus of their own.
#pragma once

#include "external/orvel/usb/platform/UsbPlatform.h"

#include <memory>
#include <string>
#include <vector>
#include <windows.h>

namespace Orvel::USB::Platform::Windows
{

// A present USB device of the instrument's vendor and product id as the system knows it, with or
// without a driver: the instrument running its OS and in its update mode carry the same ids.
struct CInstrumentNode
{
    // "USB\VID_3D1F&PID_003A\FS3-000001"
    std::string InstanceId;
    // The service of its function driver ("WinUSB"); empty while no driver is installed.
    std::string Service;
    // The interface classes a WinUSB device registers (DeviceInterfaceGUIDs, or DeviceInterfaceGUID,
    // of its device key), in braces as written there: an INF's AddReg, the Microsoft OS 2.0
    // descriptors of the device itself, or a generic installer put them there.
    std::vector<std::string> InterfaceGuids;
};

class ISystemDevices
{
public:
    virtual ~ISystemDevices() = default;

    // The present interfaces of the class, in SetupAPI's member order. May block briefly.
    virtual CInterfaceList ListInterfaces(const GUID& interfaceClass) = 0;

    // The present device nodes with the instrument's ids (Frelk::Settings::UsbVendorId and the
    // instrument's product id). May block briefly.
    virtual std::vector<CInstrumentNode> FindInstruments() = 0;

    // Opens the path for exclusive overlapped I/O; INVALID_HANDLE_VALUE with the system error
    // set (GetLastError) when it cannot.
    virtual HANDLE Open(const std::string& path) = 0;
};

// SetupDiGetClassDevsW / SetupDiEnumDeviceInterfaces / SetupDiGetDeviceInterfaceDetailW, the USB
// enumerator's device nodes with their hardware ids, services and device keys, and CreateFileW with
// FILE_FLAG_OVERLAPPED.
std::unique_ptr<ISystemDevices> MakeSetupApiDevices();

} // namespace Orvel::USB::Platform::Windows

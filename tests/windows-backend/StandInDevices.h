// The backend's device seam over the stand-in winusb.dll: the WinUSB class lists the stand-in's
// instruments and their paths open through it; every other class lists nothing.
#pragma once

#include "external/orvel/usb/platform/windows/SystemDevices.h"

namespace Orvel::USB::Platform::Windows::Test
{

class CStandInDevices final : public ISystemDevices
{
public:
    CInterfaceList ListInterfaces(const GUID& interfaceClass) override;
    HANDLE Open(const std::string& path) override;
};

} // namespace Orvel::USB::Platform::Windows::Test

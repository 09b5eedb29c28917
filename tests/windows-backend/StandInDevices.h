// The backend's device seam over the stand-in winusb.dll, which plays SetupAPI here: the interfaces
// of a class and the instruments' device nodes as the stand-in keeps them, and their paths opened
// through it.
#pragma once

#include "external/orvel/usb/platform/windows/SystemDevices.h"

namespace Orvel::USB::Platform::Windows::Test
{

class CStandInDevices final : public ISystemDevices
{
public:
    CInterfaceList ListInterfaces(const GUID& interfaceClass) override;
    std::vector<CInstrumentNode> FindInstruments() override;
    HANDLE Open(const std::string& path) override;
};

} // namespace Orvel::USB::Platform::Windows::Test

#include "tests/windows-backend/StandInDevices.h"

#include "external/orvel/usb/platform/windows/InterfaceGuids.h"
#include "tests/windows-backend/StandInControl.h"

#include <sstream>

namespace Orvel::USB::Platform::Windows::Test
{

CInterfaceList CStandInDevices::ListInterfaces(const GUID& interfaceClass)
{
    CInterfaceList list;
    if (!IsEqualGUID(interfaceClass, InterfaceGuidOf(EInterfaceClass::WinUsb)))
    {
        return list;
    }
    std::string paths(StandIn_ListPaths(nullptr, 0) + 1, '\0');
    StandIn_ListPaths(paths.data(), paths.size());
    std::istringstream lines(paths.c_str());
    for (std::string path; std::getline(lines, path);)
    {
        list.Paths.push_back(path);
    }
    return list;
}

HANDLE CStandInDevices::Open(const std::string& path)
{
    return StandIn_CreateFile(path.c_str());
}

} // namespace Orvel::USB::Platform::Windows::Test

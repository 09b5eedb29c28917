// The Windows driver package the program carries: the INF that gives the instrument Windows' own
// WinUSB driver (resources/windows/winusb-driver.inf.in, made by the build with the build
// settings) and, in a release, the catalog signed for it (FRELK_DRIVER_CATALOG). Windows installs
// the package only with its signed catalog, so a program without one never offers it. Any thread.
#pragma once

#include <string>
#include <string_view>

namespace DriverTools::Windows
{

struct CCarriedDriverPackage
{
    std::string InfName;
    std::string_view Inf;
    std::string CatalogName;
    // Empty when the build has no signed catalog.
    std::string_view Catalog;

    bool IsSigned() const { return !Catalog.empty(); }
};

CCarriedDriverPackage CarriedDriverPackage();

} // namespace DriverTools::Windows

// The driver package that the program carries on Linux: a udev rules file and the installer script
// that installs it (the script holds the rules text itself). Both are generated at build time from
// external/drivertools/package/ with the vendor id, the interface GUID and the package date.
#pragma once

#include "frelk/BuildSettings.h"

#include <string>
#include <string_view>

namespace DriverTools
{

// The exact name the rules file is installed under.
std::string_view CarriedRulesFileName();
std::string_view CarriedRulesText();
std::string_view CarriedInstallerScript();

// The text an installed copy of the package holds: the WinUSB device interface GUID in braces.
inline std::string DriverInterfaceGuid()
{
    return std::string("{") + Frelk::Settings::GuidWinUsb + "}";
}

// "Ostrel USB Driver v4.08 Setup": the installer's file name without the platform's extension.
inline std::string InstallerName(std::string_view version)
{
    return "Ostrel USB Driver v" + std::string(version) + " Setup";
}

} // namespace DriverTools

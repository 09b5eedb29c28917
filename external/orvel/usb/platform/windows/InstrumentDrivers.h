// Which driver serves a connected instrument, as far as the backend needs to know: WinUSB under
// the carried package's interface class, WinUSB under another class (a generic installer registers
// one of its own), or none at all. An instrument without a usable driver is listed under a path of
// its own that never opens and says so, so that the window and the console name the missing driver
// instead of waiting for an instrument that is plugged in. Any thread.
#pragma once

#include "external/orvel/usb/platform/windows/SystemDevices.h"

#include <string>
#include <string_view>
#include <vector>

namespace Orvel::USB::Platform::Windows
{

// The system error that opening such a path fails with (SetupAPI's "no driver selected").
inline constexpr int DriverMissingError = static_cast<int>(0xE0000203);

// "USB\VID_3D1F&PID_003A", also with a revision after it ("...&REV_0003"), in any case.
bool IsInstrumentHardwareId(std::wstring_view hardwareId);

// The interface classes other than the carried package's under which WinUSB serves the node.
std::vector<GUID> ForeignWinUsbClasses(const CInstrumentNode& node);

// No driver at all, or WinUSB without an interface class to find it by.
bool LacksUsableDriver(const CInstrumentNode& node);

std::string DriverMissingPath(const CInstrumentNode& node);
bool IsDriverMissingPath(std::string_view path);

// What the user reads after "Unable to open device: ": the driver is missing, and how to get it:
// through the program's own offer when it carries a signed driver package
// (Frelk::Settings::CarriesDriverCatalog), otherwise with a generic WinUSB installer.
std::string DriverMissingText(bool carriesDriverCatalog);

} // namespace Orvel::USB::Platform::Windows

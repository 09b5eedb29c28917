// The device interface class GUID of each interface class, from the build's settings, and GUIDs
// read as text.
#pragma once

#include "external/orvel/usb/platform/UsbPlatform.h"

#include <optional>
#include <string_view>
#include <windows.h>

namespace Orvel::USB::Platform::Windows
{

GUID InterfaceGuidOf(EInterfaceClass interfaceClass);

// The registry form, with or without braces ("{C74E1B80-41C8-4226-9145-489278ADC089}"); nothing
// for any other text.
std::optional<GUID> GuidFromText(std::string_view text);

} // namespace Orvel::USB::Platform::Windows

// The device interface class GUID of each interface class, from the build's settings.
#pragma once

#include "external/orvel/usb/platform/UsbPlatform.h"

#include <windows.h>

namespace Orvel::USB::Platform::Windows
{

GUID InterfaceGuidOf(EInterfaceClass interfaceClass);

} // namespace Orvel::USB::Platform::Windows

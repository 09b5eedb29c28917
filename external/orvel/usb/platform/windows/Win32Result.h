// Win32 error numbers in the platform interface's terms: the one place that decides which status
// a system error means, and the system's own text for it.
#pragma once

#include "external/orvel/usb/platform/PlatformResult.h"

#include <string>

namespace Orvel::USB::Platform::Windows
{

// The status of a Win32 error number (0 is Ok); SystemError keeps the number itself.
CResult ResultOfWin32(unsigned long error);
// The status of the calling thread's last error (GetLastError).
CResult LastWin32Result();

// The system's text for the number (FormatMessageW), in UTF-8, without the trailing line break.
std::string Win32ErrorText(int error);

} // namespace Orvel::USB::Platform::Windows

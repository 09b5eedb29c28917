// The driver check's wording of a Windows error; the text conversions come from the shared Win32
// text helpers. Any thread.
#pragma once

#include "external/win32/Win32Text.h"

#include <string>

namespace DriverTools::Windows
{

using Frelk::Win32::ToUtf8;
using Frelk::Win32::ToWide;

// The system's message for a GetLastError() code followed by " (error 5)"; only the number when
// the system has no message for it.
std::string SystemErrorText(unsigned long error);

} // namespace DriverTools::Windows

// Conversions between the program's UTF-8 text and the wide (UTF-16) text of the Windows API, and
// the system's own wording of an error code. Any thread.
#pragma once

#include <string>
#include <string_view>

namespace DriverTools::Windows
{

std::wstring ToWide(std::string_view text);
std::string ToUtf8(std::wstring_view text);

// The system's message for a GetLastError() code without its line end, such as "Access is denied."
// followed by " (error 5)"; only the number when the system has no message for it.
std::string SystemErrorText(unsigned long error);

} // namespace DriverTools::Windows

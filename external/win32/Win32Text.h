// The program's UTF-8 text to and from the UTF-16 text of the Windows API, and the system's own
// wording of an error number. Any thread.
#pragma once

#include <string>
#include <string_view>

namespace Frelk::Win32
{

std::wstring ToWide(std::string_view text);
std::string ToUtf8(std::wstring_view text);

// The system's message for a GetLastError() number without its line end, such as "Access is
// denied."; empty when the system has none.
std::string SystemMessage(unsigned long error);

} // namespace Frelk::Win32

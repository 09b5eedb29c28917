// The program's UTF-8 text to and from the UTF-16 text of the Windows API, and the system's own
// wording of an error number. Any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace Frelk::Win32
{

std::wstring ToWide(std::string_view text);
std::string ToUtf8(std::wstring_view text);

// The strings of a registry multi-string (or plain string) value: each ended by a zero character,
// the list by an empty one or by the end of the text.
std::vector<std::wstring> SplitMultiString(std::wstring_view text);

// The system's message for a GetLastError() number without its line end, such as "Access is
// denied."; empty when the system has none.
std::string SystemMessage(unsigned long error);

} // namespace Frelk::Win32

// UTF-8 text of the platform interface to and from the system's UTF-16 text.
#pragma once

#include <string>

namespace Orvel::USB::Platform::Windows
{

std::wstring WideText(const std::string& text);
std::string NarrowText(const std::wstring& text);

} // namespace Orvel::USB::Platform::Windows

// Texts of errno-style system error numbers, for backends' SystemErrorText.
#pragma once

#include <string>

namespace Orvel::USB::Platform
{

// The C library's text for the number; thread-safe.
std::string ErrnoText(int systemError);

} // namespace Orvel::USB::Platform

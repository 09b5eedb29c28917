// The driver check's wording of a Windows error. Any thread.
#pragma once

#include <string>

namespace DriverTools::Windows
{

// The system's message for a GetLastError() code followed by " (error 5)"; only the number when
// the system has no message for it.
std::string SystemErrorText(unsigned long error);

} // namespace DriverTools::Windows

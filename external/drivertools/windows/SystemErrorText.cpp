/*
 * Words a Windows error code as the system's message with the number after it, or the number
 * alone.
 */
#include "external/drivertools/windows/SystemErrorText.h"

#include "external/win32/Win32Text.h"

namespace DriverTools::Windows
{

std::string SystemErrorText(unsigned long error)
{
    const std::string message = Frelk::Win32::SystemMessage(error);
    const std::string number = "error " + std::to_string(error);
    return message.empty() ? number : message + " (" + number + ")";
}

} // namespace DriverTools::Windows

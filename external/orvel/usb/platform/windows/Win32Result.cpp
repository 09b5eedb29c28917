#include "external/orvel/usb/platform/windows/Win32Result.h"

#include "external/win32/Win32Text.h"

#include <windows.h>

namespace Orvel::USB::Platform::Windows
{

namespace
{

EStatus StatusOf(unsigned long error)
{
    switch (error)
    {
    case ERROR_SUCCESS:
        return EStatus::Ok;
    case ERROR_IO_INCOMPLETE:
    case ERROR_IO_PENDING:
        return EStatus::Pending;
    // WinUSB devices open exclusively: the second open is refused as access denied.
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_BUSY:
        return EStatus::HeldByOther;
    case ERROR_PRIVILEGE_NOT_HELD:
        return EStatus::NoPermission;
    // A removed device: its path no longer opens, and WinUSB answers its handle with bad command.
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_COMMAND:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_DEVICE_REMOVED:
        return EStatus::NoDevice;
    case ERROR_OPERATION_ABORTED:
    case ERROR_CANCELLED:
        return EStatus::Cancelled;
    case ERROR_INVALID_FUNCTION:
    case ERROR_NOT_SUPPORTED:
        return EStatus::Unsupported;
    default:
        return EStatus::Failed;
    }
}

} // namespace

CResult ResultOfWin32(unsigned long error)
{
    return {StatusOf(error), static_cast<int>(error)};
}

CResult LastWin32Result()
{
    return ResultOfWin32(GetLastError());
}

std::string Win32ErrorText(int error)
{
    const std::string message = Frelk::Win32::SystemMessage(static_cast<unsigned long>(error));
    return message.empty() ? "System error " + std::to_string(error) : message;
}

} // namespace Orvel::USB::Platform::Windows

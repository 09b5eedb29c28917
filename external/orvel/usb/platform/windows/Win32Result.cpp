#include "external/orvel/usb/platform/windows/Win32Result.h"

#include "external/orvel/usb/platform/windows/InstrumentDrivers.h"
#include "external/win32/Win32Text.h"
#include "frelk/BuildSettings.h"

#include <windows.h>

namespace Orvel::USB::Platform::Windows
{

namespace
{

// ERROR_NO_SUCH_DEVICE, which mingw-w64's headers do not name.
constexpr unsigned long NoSuchDevice = 433;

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
    // A removed device: its path no longer opens, WinUSB answers its handle with bad command, and
    // transfers pending when it left complete with "no such device" (since Windows 10 1903) or
    // "not connected", as libusb's Windows backend reads them.
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_COMMAND:
    case ERROR_DEV_NOT_EXIST:
    case NoSuchDevice:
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

// WinUSB reports a stalled endpoint and a transfer past its time-out with general-purpose numbers
// whose system texts ("A device attached to the system is not functioning.", "The semaphore
// timeout period has expired.") do not say what happened on the bus; libusb reads them as a stall
// and a time-out, and so does the text here. The system's text follows for the record.
std::string Win32ErrorText(int error)
{
    if (error == DriverMissingError)
    {
        return DriverMissingText(Frelk::Settings::CarriesDriverCatalog);
    }
    const std::string message = Frelk::Win32::SystemMessage(static_cast<unsigned long>(error));
    const std::string system = message.empty() ? "System error " + std::to_string(error) : message;
    switch (error)
    {
    case ERROR_GEN_FAILURE:
        return "The instrument stalled the USB transfer (" + system + ")";
    case ERROR_SEM_TIMEOUT:
        return "The USB transfer timed out (" + system + ")";
    default:
        return system;
    }
}

} // namespace Orvel::USB::Platform::Windows

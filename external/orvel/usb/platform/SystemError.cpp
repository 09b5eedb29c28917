#include "external/orvel/usb/platform/SystemError.h"

#include <cerrno>
#include <cstring>

namespace Orvel::USB::Platform
{

namespace
{
// strerror_r comes in two flavours; both overloads pick the text out of whichever one we have.
[[maybe_unused]] const char* PickText(int result, const char* buffer)
{
    return result == 0 ? buffer : "Unknown error";
}

[[maybe_unused]] const char* PickText(const char* text, const char*)
{
    return text;
}

#ifdef _WIN32
// The Windows C runtime words only the classic numbers; these come from the POSIX additions that
// the transport and the emulated bus report, in the wording of the GNU C library.
const char* PosixAdditionText(int systemError)
{
    switch (systemError)
    {
    case ETIMEDOUT:
        return "Connection timed out";
    case ECANCELED:
        return "Operation canceled";
    case EPROTO:
        return "Protocol error";
    case EOVERFLOW:
        return "Value too large for defined data type";
    case EINPROGRESS:
        return "Operation now in progress";
    default:
        return nullptr;
    }
}
#endif
} // namespace

std::string ErrnoText(int systemError)
{
    char buffer[256] = {};
#ifdef _WIN32
    if (const char* text = PosixAdditionText(systemError))
    {
        return text;
    }
    // The Windows C runtime has the C11 form only.
    return PickText(strerror_s(buffer, sizeof buffer, systemError), buffer);
#else
    return PickText(strerror_r(systemError, buffer, sizeof buffer), buffer);
#endif
}

} // namespace Orvel::USB::Platform

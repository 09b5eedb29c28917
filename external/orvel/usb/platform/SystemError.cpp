#include "external/orvel/usb/platform/SystemError.h"

#include <cerrno>
#include <cstring>

namespace Orvel::USB::Platform
{

namespace
{
#ifdef _WIN32
// The Windows C runtime words only the classic numbers; the POSIX ones that the transport and the
// emulated bus report get the texts the GNU C library gives them.
const char* PosixOnlyText(int systemError)
{
    switch (systemError)
    {
    case ETIMEDOUT:
        return "Connection timed out";
    case EPROTO:
        return "Protocol error";
    case ECANCELED:
        return "Operation canceled";
    case EOVERFLOW:
        return "Value too large for defined data type";
    case EINPROGRESS:
        return "Operation now in progress";
    default:
        return nullptr;
    }
}
#endif

// strerror_r comes in two flavours; both overloads pick the text out of whichever one we have.
[[maybe_unused]] const char* PickText(int result, const char* buffer)
{
    return result == 0 ? buffer : "Unknown error";
}

[[maybe_unused]] const char* PickText(const char* text, const char*)
{
    return text;
}
} // namespace

std::string ErrnoText(int systemError)
{
    char buffer[256] = {};
#ifdef _WIN32
    if (const char* text = PosixOnlyText(systemError))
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

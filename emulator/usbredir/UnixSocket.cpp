/*
 * Makes a bound, listening, non-blocking unix stream socket at a filesystem path, describing any
 * failure in error.
 */
#include "emulator/usbredir/UnixSocket.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace Frelk::Emulator::Usbredir
{

int ListenOnUnixSocket(const std::string& path, std::string& error)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path and its NUL must fit in sun_path, so at most sizeof sun_path minus one bytes; the
    // copy below includes the NUL.
    if (path.empty() || path.size() >= sizeof address.sun_path)
    {
        error = "the socket path is empty or longer than " + std::to_string(sizeof address.sun_path - 1) +
                " bytes: " + path;
        return -1;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listener < 0)
    {
        error = std::string("socket: ") + std::strerror(errno);
        return -1;
    }
    // bind fails when the path already exists; on either failure the descriptor is closed before
    // returning.
    if (bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 1) != 0)
    {
        error = "listening on " + path + ": " + std::strerror(errno);
        close(listener);
        return -1;
    }
    return listener;
}

} // namespace Frelk::Emulator::Usbredir

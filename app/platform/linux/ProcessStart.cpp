#include "app/ProcessStart.h"

#include "app/Product.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

void OpenClosedStandardStreams()
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd)
    {
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF)
        {
            // The lowest free number is fd itself: the ones below it are open by now.
            const int opened = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
            if (opened >= 0 && opened != fd)
            {
                dup2(opened, fd);
                close(opened);
            }
        }
    }
}

void IgnoreBrokenPipes()
{
    std::signal(SIGPIPE, SIG_IGN);
}

namespace
{

// False when the hard limit is below needed; otherwise the soft limit is at least needed.
bool RaiseSoftLimit(int resource, rlim_t needed, rlim_t& hardLimit)
{
    rlimit limit{};
    if (getrlimit(resource, &limit) != 0)
    {
        return true;
    }
    hardLimit = limit.rlim_max;
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= needed)
    {
        return true;
    }
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < needed)
    {
        return false;
    }
    limit.rlim_cur = needed;
    return setrlimit(resource, &limit) == 0;
}

std::string TooLittleText(const std::string& what, rlim_t allowed, long needed, const std::string& option)
{
    return std::string(ProgramName) + ": ERROR: The program may use only " + std::to_string(allowed) + " " +
           what + "; it needs " + std::to_string(needed) + ". Raise the limit (ulimit " + option +
           ") and start it again.";
}

} // namespace

std::optional<std::string> EnsureResources()
{
    rlim_t hard = 0;
    if (!RaiseSoftLimit(RLIMIT_NOFILE, static_cast<rlim_t>(NeededDescriptors), hard))
    {
        return TooLittleText("file descriptors", hard, NeededDescriptors,
                             "-n " + std::to_string(NeededDescriptors));
    }
    constexpr rlim_t MiB = 1024 * 1024;
    if (!RaiseSoftLimit(RLIMIT_AS, static_cast<rlim_t>(NeededAddressSpaceMiB) * MiB, hard))
    {
        return TooLittleText("MiB of memory", hard / MiB, NeededAddressSpaceMiB,
                             "-v " + std::to_string(NeededAddressSpaceMiB * 1024));
    }
    return std::nullopt;
}

#include "app/ProcessStart.h"

#include "app/Product.h"

#include <cerrno>
#include <csignal>
#include <exception>
#include <fcntl.h>
#include <new>
#include <stdexcept>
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

std::optional<std::string> EnsureDescriptors()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
        limit.rlim_cur >= static_cast<rlim_t>(NeededDescriptors))
    {
        return std::nullopt;
    }
    if (limit.rlim_max == RLIM_INFINITY || limit.rlim_max >= static_cast<rlim_t>(NeededDescriptors))
    {
        limit.rlim_cur = static_cast<rlim_t>(NeededDescriptors);
        if (setrlimit(RLIMIT_NOFILE, &limit) == 0)
        {
            return std::nullopt;
        }
    }
    return std::string(ProgramName) + ": ERROR: The program may open only " + std::to_string(limit.rlim_max) +
           " files; it needs " + std::to_string(NeededDescriptors) + ". Raise the limit (ulimit -n " +
           std::to_string(NeededDescriptors) + ") and start it again.";
}

std::string UnhandledExceptionText()
{
    const std::string prefix = std::string(ProgramName) + ": ERROR: ";
    const std::string advice = ". Close other programs or raise the limits (ulimit -a) and start it again.";
    try
    {
        throw;
    }
    catch (const std::bad_alloc&)
    {
        return prefix + "Not enough memory" + advice;
    }
    catch (const std::exception& error)
    {
        return prefix + "The program cannot go on (" + error.what() + ")" + advice;
    }
    catch (...)
    {
        return prefix + "The program cannot go on" + advice;
    }
}

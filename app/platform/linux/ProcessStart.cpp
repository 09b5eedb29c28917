#include "app/ProcessStart.h"

#include "app/Product.h"

#include <cerrno>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <glib.h>
#include <string_view>
#include <sys/resource.h>
#include <unistd.h>

bool OpenClosedStandardStreams()
{
    bool outputClosed = false;
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd)
    {
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF)
        {
            outputClosed = outputClosed || fd == STDOUT_FILENO;
            // The lowest free number is fd itself: the ones below it are open by now.
            const int opened = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
            if (opened >= 0 && opened != fd)
            {
                dup2(opened, fd);
                close(opened);
            }
        }
    }
    return outputClosed;
}

void IgnoreWriteSignals()
{
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

namespace
{

// GLib and GTK end the program (a breakpoint trap) on an error they cannot go on from, such as a
// thread or a wake-up pipe they cannot make; the message, like every other, passes here first.
GLogWriterOutput WriteLibraryMessage(GLogLevelFlags level, const GLogField* fields, gsize count,
                                     gpointer data)
{
    if ((level & G_LOG_LEVEL_ERROR) != 0)
    {
        std::string message = "a library failed";
        for (gsize i = 0; i < count; ++i)
        {
            if (std::string_view(fields[i].key) == "MESSAGE")
            {
                const auto* text = static_cast<const char*>(fields[i].value);
                message = fields[i].length < 0
                              ? std::string(text)
                              : std::string(text, static_cast<std::size_t>(fields[i].length));
            }
        }
        EndProgramWithLine(CannotGoOnText(message));
    }
    return g_log_writer_default(level, fields, count, data);
}

} // namespace

void RouteLibraryFailures()
{
    g_log_set_writer_func(WriteLibraryMessage, nullptr, nullptr);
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

// The descriptors open now, this count's own left out; nothing where the system does not say.
std::optional<rlim_t> OpenDescriptors()
{
    DIR* folder = opendir("/proc/self/fd");
    if (folder == nullptr)
    {
        return std::nullopt;
    }
    rlim_t open = 0;
    while (const dirent* entry = readdir(folder))
    {
        open += entry->d_name[0] != '.' ? 1 : 0;
    }
    closedir(folder);
    return open > 0 ? open - 1 : 0;
}

// Inherited descriptors take from the limit; the soft limit is raised past them where the hard
// limit allows.
std::optional<std::string> TooFewFreeDescriptors()
{
    const std::optional<rlim_t> open = OpenDescriptors();
    rlim_t hard = 0;
    if (!open || RaiseSoftLimit(RLIMIT_NOFILE, *open + static_cast<rlim_t>(NeededFreeDescriptors), hard))
    {
        return std::nullopt;
    }
    const rlim_t free = hard > *open ? hard - *open : 0;
    return std::string(ProgramName) + ": ERROR: The program may open only " + std::to_string(free) +
           " more file descriptors (" + std::to_string(*open) + " are open already); it needs " +
           std::to_string(NeededFreeDescriptors) +
           ". Close those it inherits or raise the limit (ulimit -n " +
           std::to_string(*open + static_cast<rlim_t>(NeededDescriptors)) + ") and start it again.";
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
    if (std::optional<std::string> tooFew = TooFewFreeDescriptors())
    {
        return tooFew;
    }
    constexpr rlim_t MiB = 1024 * 1024;
    if (!RaiseSoftLimit(RLIMIT_AS, static_cast<rlim_t>(NeededAddressSpaceMiB) * MiB, hard))
    {
        return TooLittleText("MiB of memory", hard / MiB, NeededAddressSpaceMiB,
                             "-v " + std::to_string(NeededAddressSpaceMiB * 1024));
    }
    return std::nullopt;
}

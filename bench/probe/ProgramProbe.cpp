// Measures the program from the outside, as a user meets it:
//   program_probe memory -- <command...>  runs the command to its end; prints its peak resident
//                                         memory and exit code
//   program_probe window -- <command...>  starts the command on the X display and prints the
//                                         time until its first top-level window is mapped, then
//                                         ends it
// Output is one line of key=value pairs for the benchmark script.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// Xlib defines macros such as Status and None that clash with other headers: it comes last.
// clang-format off
#include <X11/Xlib.h>
// clang-format on

namespace
{

using CClock = std::chrono::steady_clock;
constexpr std::chrono::seconds WindowLimit{20};

// The command's own output would mix with the measurement; its exit code is reported instead.
pid_t Start(char** command)
{
    const pid_t child = fork();
    if (child == 0)
    {
        const int quiet = open("/dev/null", O_WRONLY);
        dup2(quiet, STDOUT_FILENO);
        dup2(quiet, STDERR_FILENO);
        execvp(command[0], command);
        std::perror(command[0]);
        _exit(127);
    }
    return child;
}

int ExitCode(int status)
{
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int MeasureMemory(char** command)
{
    const auto started = CClock::now();
    const pid_t child = Start(command);
    int status = 0;
    rusage usage{};
    if (child < 0 || wait4(child, &status, 0, &usage) != child)
    {
        std::perror("wait4");
        return 1;
    }
    const std::chrono::duration<double> elapsed = CClock::now() - started;
    std::printf("peak_rss_kb=%ld exit=%d seconds=%.3f\n", usage.ru_maxrss, ExitCode(status), elapsed.count());
    return 0;
}

// Waits for the first top-level window that a window manager would manage to be mapped.
bool WaitForFirstMap(Display* display, CClock::time_point deadline)
{
    const int fd = ConnectionNumber(display);
    while (CClock::now() < deadline)
    {
        while (XPending(display) > 0)
        {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == MapNotify && !event.xmap.override_redirect)
            {
                return true;
            }
        }
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(fd, &readable);
        timeval tick{0, 10000};
        select(fd + 1, &readable, nullptr, nullptr, &tick);
    }
    return false;
}

int MeasureWindow(char** command)
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
    {
        std::fprintf(stderr, "no X display\n");
        return 1;
    }
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, False);
    const auto started = CClock::now();
    const pid_t child = Start(command);
    const bool shown = child > 0 && WaitForFirstMap(display, started + WindowLimit);
    const std::chrono::duration<double, std::milli> elapsed = CClock::now() - started;
    if (child > 0)
    {
        kill(child, SIGTERM);
        waitpid(child, nullptr, 0);
    }
    XCloseDisplay(display);
    if (!shown)
    {
        std::fprintf(stderr, "no window within %lld s\n", static_cast<long long>(WindowLimit.count()));
        return 1;
    }
    std::printf("first_window_ms=%.1f\n", elapsed.count());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4 || std::strcmp(argv[2], "--") != 0)
    {
        std::fprintf(stderr, "usage: %s memory|window -- <command...>\n", argv[0]);
        return 2;
    }
    const std::string_view mode = argv[1];
    if (mode == "memory")
    {
        return MeasureMemory(argv + 3);
    }
    if (mode == "window")
    {
        return MeasureWindow(argv + 3);
    }
    std::fprintf(stderr, "unknown measurement %s\n", argv[1]);
    return 2;
}

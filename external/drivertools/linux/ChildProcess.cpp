#include "external/drivertools/linux/ChildProcess.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace DriverTools
{

namespace
{

// Waits until the child has ended (true) or stopDescriptor is readable (false). Without a process
// descriptor (kernels before 5.3) it waits for the child alone.
bool WaitForEndOrStop(pid_t child, int stopDescriptor)
{
    const int processDescriptor = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
    if (processDescriptor < 0)
    {
        return true;
    }
    pollfd descriptors[2] = {{processDescriptor, POLLIN, 0}, {stopDescriptor, POLLIN, 0}};
    while (::poll(descriptors, 2, -1) < 0 && errno == EINTR)
    {
    }
    ::close(processDescriptor);
    return descriptors[1].revents == 0;
}

} // namespace

std::optional<int> RunAndWait(const std::vector<std::string>& arguments, int& systemError, int stopDescriptor,
                              const std::string& errorFile)
{
    if (arguments.empty())
    {
        systemError = EINVAL;
        return std::nullopt;
    }
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
    {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    pid_t child = 0;
    // The child gets standard input, output and error only, none of this process's other
    // descriptors (the toolkit's pipes, USB devices). posix_spawn does not search PATH and reports
    // a failed exec as its own result.
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    if (!errorFile.empty())
    {
        ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorFile.c_str(),
                                           O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0600);
    }
    // Nor this process's signal handling: it holds back or ignores signals that the child must
    // take as usual.
    posix_spawnattr_t attributes;
    ::posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    ::posix_spawnattr_setsigmask(&attributes, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int signal : {SIGHUP, SIGINT, SIGTERM, SIGPIPE})
    {
        sigaddset(&defaults, signal);
    }
    ::posix_spawnattr_setsigdefault(&attributes, &defaults);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    systemError = ::posix_spawn(&child, argv[0], &actions, &attributes, argv.data(), environ);
    ::posix_spawnattr_destroy(&attributes);
    ::posix_spawn_file_actions_destroy(&actions);
    if (systemError != 0)
    {
        return std::nullopt;
    }
    if (stopDescriptor >= 0 && !WaitForEndOrStop(child, stopDescriptor))
    {
        systemError = EINTR;
        return std::nullopt;
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0)
    {
        if (errno != EINTR)
        {
            systemError = errno;
            return std::nullopt;
        }
    }
    return status;
}

std::string DescribeWaitStatus(int status)
{
    if (WIFEXITED(status))
    {
        return "exit code " + std::to_string(WEXITSTATUS(status));
    }
    if (WIFSIGNALED(status))
    {
        return "signal " + std::to_string(WTERMSIG(status));
    }
    return "wait status " + std::to_string(status);
}

} // namespace DriverTools

#include "external/drivertools/linux/ChildProcess.h"

#include <cerrno>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace DriverTools
{

std::optional<int> RunAndWait(const std::vector<std::string>& arguments, int& systemError)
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
    // posix_spawn does not search PATH and reports a failed exec as its own result.
    systemError = ::posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ);
    if (systemError != 0)
    {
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

// Starting a program with an argument vector, no shell in between, and waiting for it to end.
#pragma once

#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace DriverTools
{

// Starts arguments[0] (an absolute path) with the given arguments and this process's environment,
// with standard input, output and error only and the default handling of every signal. Its process
// id, or nothing with systemError set to the errno value when it could not be started.
// With errorFile (not empty) the child's standard error goes to that file, made afresh (mode 0600).
std::optional<pid_t> StartChild(const std::vector<std::string>& arguments, int& systemError,
                                const std::string& errorFile = {});

// Blocks the calling thread until the child ends: its wait status. Nothing with systemError EINTR
// when stopDescriptor (not -1) became readable first (the child goes on running unwaited), or with
// the errno value of a wait that failed.
std::optional<int> WaitForChild(pid_t child, int stopDescriptor, int& systemError);

// "exit code 0", "signal 9" and the like, for diagnostics.
std::string DescribeWaitStatus(int status);

} // namespace DriverTools

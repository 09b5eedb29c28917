// Starting a program with an argument vector, no shell in between, and waiting for it to end.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace DriverTools
{

// Runs arguments[0] (an absolute path) with the given arguments and this process's environment
// and blocks the calling thread until it ends. Its wait status, or nothing with systemError set to
// the errno value when it could not be started or waited for.
// With stopDescriptor (not -1) the wait also ends when that descriptor becomes readable: then the
// result is nothing with systemError EINTR, and the child goes on running unwaited.
// With errorFile (not empty) the child's standard error goes to that file, made afresh (mode 0600).
std::optional<int> RunAndWait(const std::vector<std::string>& arguments, int& systemError,
                              int stopDescriptor = -1, const std::string& errorFile = {});

// "exit code 0", "signal 9" and the like, for diagnostics.
std::string DescribeWaitStatus(int status);

} // namespace DriverTools

// One boot of the test guest (tools/kernel-usb/guest.sh boot) as a child process in a process
// group of its own, so that nothing of it outlives the limit.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace Frelk::KernelUsb::Test
{

struct CGuestRun
{
    // The boot script's exit status (0 the guest's script succeeded; see guest.sh), or -1 when it
    // was killed at the limit.
    int Status = -1;
    std::chrono::duration<double> Took{0};
};

CGuestRun BootGuest(const std::string& script, const std::vector<std::string>& arguments,
                    std::chrono::seconds limit);

// The last lines of a text file (a guest's console), for a failure message.
std::string LastLines(const std::string& file, std::size_t count);

} // namespace Frelk::KernelUsb::Test

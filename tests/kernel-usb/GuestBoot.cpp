/*
 * Runs the guest's boot script as a child process that leads a new process group, polls it until
 * it exits or the time limit passes, and at the limit kills the whole group so that QEMU and
 * anything else the script started end with it. The result carries the exit status, or -1 after a
 * kill, and the time taken. LastLines reads a whole file but keeps only a sliding window of its
 * final lines.
 */
#include "tests/kernel-usb/GuestBoot.h"

#include <csignal>
#include <deque>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace Frelk::KernelUsb::Test
{

namespace
{

using Clock = std::chrono::steady_clock;

// A normal exit gives its exit code; death by a signal gives 128 plus the signal number, as shells
// report it, so SIGKILL (9) gives 137.
int StatusOf(int waited)
{
    return WIFEXITED(waited) ? WEXITSTATUS(waited) : 128 + WTERMSIG(waited);
}

} // namespace

CGuestRun BootGuest(const std::string& script, const std::vector<std::string>& arguments,
                    std::chrono::seconds limit)
{
    std::vector<char*> argv;
    std::vector<std::string> words = {script};
    words.insert(words.end(), arguments.begin(), arguments.end());
    // argv points into words, so words must stay alive until posix_spawn has run.
    for (std::string& word : words)
    {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Process group 0 makes the child the leader of a new group whose id is its own pid, which is
    // what lets kill(-child) reach its descendants.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    const Clock::time_point start = Clock::now();
    pid_t child = -1;
    // posix_spawn returns an error number instead of setting errno; on failure run keeps Status -1
    // and Took zero.
    const int failed = posix_spawn(&child, script.c_str(), nullptr, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    CGuestRun run;
    if (failed != 0)
    {
        return run;
    }
    // Polled, not waited on with a signal, so the test's other threads keep their signal mask.
    int waited = 0;
    while (waitpid(child, &waited, WNOHANG) == 0)
    {
        if (Clock::now() - start > limit)
        {
            // A negative pid signals every process in the child's group.
            kill(-child, SIGKILL);
            // Reaps the killed script; Status is left at -1 to mark the timeout.
            waitpid(child, &waited, 0);
            run.Took = Clock::now() - start;
            return run;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    run.Status = StatusOf(waited);
    run.Took = Clock::now() - start;
    return run;
}

std::string LastLines(const std::string& file, std::size_t count)
{
    std::ifstream input(file);
    std::deque<std::string> lines;
    for (std::string line; std::getline(input, line);)
    {
        lines.push_back(line);
        // With a count of 0 every line is dropped at once, and the result is empty.
        if (lines.size() > count)
        {
            lines.pop_front();
        }
    }
    std::string text;
    for (const std::string& line : lines)
    {
        // Every kept line gets a newline, the last one included.
        text += line + "\n";
    }
    return text;
}

} // namespace Frelk::KernelUsb::Test

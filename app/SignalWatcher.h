// Turns the requests to end the process (SIGHUP, SIGINT, SIGTERM) into calls on a thread of its
// own, so that no signal handler ever runs, on whatever thread the system picked.
// Linux: the signals are blocked in every thread (BlockTerminationSignals, which main calls
// before any thread starts, so that all of them inherit the mask) and collected here with
// sigwait. A signal that came before the watcher started waits, pending, for it.
// Windows: the console's control events (Ctrl-C and Ctrl-Break as SIGINT, closing the console as
// SIGHUP, log-off and shut-down as SIGTERM) are handed from the system's handler thread to the
// watcher's thread; BlockTerminationSignals has nothing to block there.
#pragma once

#include <atomic>
#include <functional>
#include <string_view>
#include <thread>

// Main thread, before any other thread exists.
void BlockTerminationSignals();

// The help text's lines on how these requests end the program, as this system delivers them.
std::string_view TerminationHelpText();

class CSignalWatcher
{
public:
    // deliver runs on the watcher's thread, once per signal; it must only post to the GUI thread.
    explicit CSignalWatcher(std::function<void(int signal)> deliver);
    // Stops the thread and joins it; signals after that stay pending until the process ends.
    ~CSignalWatcher();
    CSignalWatcher(const CSignalWatcher&) = delete;
    CSignalWatcher& operator=(const CSignalWatcher&) = delete;

private:
    void Run();

    const std::function<void(int)> m_deliver;
    std::atomic<bool> m_stopping{false};
    std::thread m_thread; // last: starts once everything above exists
};

// How the program answers a request to end from outside (SIGHUP, SIGTERM; in the window also
// SIGINT). Outside an update it ends at once with 128 + the signal. During an update the first
// request is held: the update finishes and the program then ends with the update's own outcome,
// since stopping halfway leaves the instrument without a working OS. A SIGTERM (or SIGINT) after
// that ends at once: the sender insists. A repeated SIGHUP only says again that the terminal went.
// Pure logic, GUI thread.
#pragma once

#include <string>

class CTerminationRequest
{
public:
    enum class EAnswer
    {
        EndNow,
        Hold,
        KeepHolding,
    };

    EAnswer OnSignal(int signal, bool updating);
    bool IsHeld() const { return m_held != 0; }

    static int ExitCode(int signal) { return 128 + signal; }
    // The line for standard error when a request is held.
    static std::string HoldNotice(int signal);

private:
    int m_held = 0;
};

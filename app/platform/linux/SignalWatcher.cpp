#include "app/SignalWatcher.h"

#include "app/platform/TerminationSignals.h"

#include <pthread.h>

namespace
{

sigset_t TerminationSignals()
{
    sigset_t signals;
    sigemptyset(&signals);
    for (int signal : {SIGHUP, SIGINT, SIGTERM})
    {
        sigaddset(&signals, signal);
    }
    return signals;
}

} // namespace

std::string_view TerminationHelpText()
{
    return "SIGHUP and SIGTERM end the program with 129 and 143; during an update the first\n"
           "one waits until the update has ended.\n";
}

void BlockTerminationSignals()
{
    const sigset_t signals = TerminationSignals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

CSignalWatcher::CSignalWatcher(std::function<void(int signal)> deliver) : m_deliver(std::move(deliver))
{
    // The thread is born with the signals blocked, whatever the caller's mask, so that the signal
    // that stops it (and any other) waits for its sigwait instead of ending the process.
    const sigset_t signals = TerminationSignals();
    sigset_t callerMask;
    pthread_sigmask(SIG_BLOCK, &signals, &callerMask);
    m_thread = std::thread([this] { Run(); });
    pthread_sigmask(SIG_SETMASK, &callerMask, nullptr);
}

// The thread is woken with a signal of its own: it takes it as the order to stop.
CSignalWatcher::~CSignalWatcher()
{
    m_stopping = true;
    pthread_kill(m_thread.native_handle(), SIGTERM);
    m_thread.join();
}

// Runs on the watcher's thread.
void CSignalWatcher::Run()
{
    const sigset_t signals = TerminationSignals();
    while (true)
    {
        int signal = 0;
        if (sigwait(&signals, &signal) != 0)
        {
            continue;
        }
        if (m_stopping)
        {
            return;
        }
        m_deliver(signal);
    }
}

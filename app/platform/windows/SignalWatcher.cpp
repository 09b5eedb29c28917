#include "app/SignalWatcher.h"

#include "app/platform/TerminationSignals.h"

#include <windows.h>

namespace
{

// The console's control handler is process-wide, and so is the one event it hands over: 0 when
// none waits. Control events that come faster than the watcher takes them merge into the last.
std::atomic<int> g_pendingSignal{0};
constexpr int StopWatcher = -1;

int SignalOf(DWORD controlEvent)
{
    switch (controlEvent)
    {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        return SIGINT;
    case CTRL_CLOSE_EVENT:
        return SIGHUP;
    default:
        return SIGTERM;
    }
}

// Runs on a thread the system starts for each event.
BOOL WINAPI OnControlEvent(DWORD controlEvent)
{
    g_pendingSignal = SignalOf(controlEvent);
    g_pendingSignal.notify_all();
    return TRUE;
}

} // namespace

void BlockTerminationSignals() {}

// The system ends a console program a few seconds after a close, log-off or shut-down event,
// whatever the handler does, so an update cannot be held through one as on Linux.
std::string_view TerminationHelpText()
{
    return "Closing the console window ends the program with 129; logging off or shutting\n"
           "down, with 143. Windows ends it within seconds of either, also during an update,\n"
           "so let an update finish first.\n";
}

CSignalWatcher::CSignalWatcher(std::function<void(int signal)> deliver) : m_deliver(std::move(deliver))
{
    g_pendingSignal = 0;
    m_thread = std::thread([this] { Run(); });
    SetConsoleCtrlHandler(&OnControlEvent, TRUE);
}

CSignalWatcher::~CSignalWatcher()
{
    SetConsoleCtrlHandler(&OnControlEvent, FALSE);
    m_stopping = true;
    g_pendingSignal = StopWatcher;
    g_pendingSignal.notify_all();
    m_thread.join();
}

// Runs on the watcher's thread.
void CSignalWatcher::Run()
{
    while (true)
    {
        g_pendingSignal.wait(0);
        const int signal = g_pendingSignal.exchange(0);
        if (m_stopping)
        {
            return;
        }
        if (signal > 0)
        {
            m_deliver(signal);
        }
    }
}

/*
 * On Windows, holds off the end of a session while an update runs. Run passes the ending request
 * on; during an update it waits up to Hold for the stop event, then sends SIGTERM and waits up to
 * Final more. The update flag and both limits are process-wide atomics that any thread can read.
 */
#include "app/platform/windows/EndingHold.h"

#include "app/platform/TerminationSignals.h"

#include <atomic>
#include <utility>
#include <windows.h>

namespace SessionEnd
{

namespace
{

std::atomic<bool> g_updateRunning{false};
// These start at the default limits until SetHoldLimits replaces them.
std::atomic<long long> g_holdMs{CEndingHoldLimits{}.Hold.count()};
std::atomic<long long> g_finalMs{CEndingHoldLimits{}.Final.count()};

} // namespace

CEndingHold::CEndingHold(std::function<void(int)> deliver, std::function<bool()> updating, void* stopEvent,
                         CEndingHoldLimits limits)
    : m_deliver(std::move(deliver)), m_updating(std::move(updating)), m_stopEvent(stopEvent), m_limits(limits)
{
}

// Outside an update the program has all of Windows' time to end by itself.
EHeld CEndingHold::Run(int signal)
{
    // Read before delivering, so the choice follows whether an update was running when the request
    // came.
    const bool updating = m_updating();
    m_deliver(signal);
    if (!updating)
    {
        // Example with Hold 20000 ms and Final 5000 ms: outside an update there is one wait of
        // 25000 ms; during one, 20000 ms, then SIGTERM, then 5000 ms.
        return Stopped(m_limits.Hold + m_limits.Final) ? EHeld::Stopped : EHeld::LimitsPassed;
    }
    if (Stopped(m_limits.Hold))
    {
        return EHeld::Stopped;
    }
    m_deliver(SIGTERM);
    return Stopped(m_limits.Final) ? EHeld::Stopped : EHeld::LimitsPassed;
}

bool CEndingHold::Stopped(std::chrono::milliseconds within) const
{
    // Anything other than the event being signalled within the time, such as a timeout or a failed
    // wait, counts as not stopped.
    return WaitForSingleObject(m_stopEvent, static_cast<DWORD>(within.count())) == WAIT_OBJECT_0;
}

void SetUpdateRunning(bool running)
{
    g_updateRunning = running;
}

bool IsUpdateRunning()
{
    return g_updateRunning;
}

void SetHoldLimits(CEndingHoldLimits limits)
{
    g_holdMs = limits.Hold.count();
    g_finalMs = limits.Final.count();
}

CEndingHoldLimits HoldLimits()
{
    return {std::chrono::milliseconds(g_holdMs.load()), std::chrono::milliseconds(g_finalMs.load())};
}

} // namespace SessionEnd

/*
 * Keeps the reply timer one-shot whatever callers pass.
 */
#include "external/orvel/port/TimeoutHandler.h"

namespace Orvel::Port
{

bool CTimeoutHandler::Start(int milliseconds, bool)
{
    return wxTimer::Start(milliseconds, wxTIMER_ONE_SHOT);
}

bool CTimeoutHandler::StartReply()
{
    return Start(static_cast<int>(m_replyTimeout.count()));
}

void CTimeoutHandler::Stop()
{
    // Stopping an idle timer is a no-op.
    if (IsRunning())
    {
        wxTimer::Stop();
    }
}

} // namespace Orvel::Port

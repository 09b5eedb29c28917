/*
 * Holds the sleep inhibitor and a poll timer bound to this handler. Start takes the inhibitor
 * before starting the update and arms the timer only once the update runs. OnPoll ends the session
 * when the control is no longer busy, and End undoes all of it.
 */
#include "app/UpdateSession.h"

#include "app/Product.h"
#include "external/log/DiagnosticLog.h"

CUpdateSession::CUpdateSession(std::string inhibitorBus, std::chrono::milliseconds pollInterval)
    : m_inhibitor(ApplicationTitle().utf8_string(), "Updating the instrument's OS", std::move(inhibitorBus)),
      m_pollInterval(pollInterval), m_poll(this)
{
    Bind(wxEVT_TIMER, &CUpdateSession::OnPoll, this);
}

CUpdateSession::~CUpdateSession()
{
    m_poll.Stop();
}

bool CUpdateSession::Start(IUpdateControl& control)
{
    m_inhibitor.Acquire();
    m_phase.Reset();
    // An update that starts but is not busy at once counts as not started, and End releases the
    // inhibitor taken above.
    if (!control.StartUpdate() || !control.IsBusy())
    {
        End();
        return false;
    }
    m_control = &control;
    Frelk::Log::ProgramLog().MarkUpdateRun();
    m_poll.Start(static_cast<int>(m_pollInterval.count()));
    return true;
}

void CUpdateSession::End()
{
    m_poll.Stop();
    m_control = nullptr;
    m_inhibitor.Release();
}

void CUpdateSession::OnPoll(wxTimerEvent&)
{
    if (m_control == nullptr || m_control->IsBusy())
    {
        return;
    }
    // End runs before the handler, so the handler sees the session already ended.
    End();
    if (m_ended)
    {
        m_ended();
    }
}

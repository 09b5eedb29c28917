// One-shot reply timer of the protocol engines: every request that expects an answer starts it,
// every answer stops it, and OnTimeout runs on the GUI thread when it fires. The reply time-out
// is injectable so that tests need not wait a minute.
#pragma once

#include <chrono>
#include <wx/timer.h>

namespace Orvel::Port
{

class CTimeoutHandler : public wxTimer
{
public:
    static constexpr std::chrono::milliseconds DefaultReplyTimeout{60000};

    explicit CTimeoutHandler(std::chrono::milliseconds replyTimeout = DefaultReplyTimeout)
        : m_replyTimeout(replyTimeout)
    {
    }

    // Restarts the timer; it always runs one-shot, whatever the second argument says.
    bool Start(int milliseconds, bool oneShot = wxTIMER_ONE_SHOT) override;
    // Restarts the timer one-shot with the reply time-out.
    bool StartReply();
    void Stop() override;

    std::chrono::milliseconds GetReplyTimeout() const { return m_replyTimeout; }
    void SetReplyTimeout(std::chrono::milliseconds replyTimeout) { m_replyTimeout = replyTimeout; }

protected:
    virtual void OnTimeout() = 0;

private:
    void Notify() final { OnTimeout(); }

    std::chrono::milliseconds m_replyTimeout;
};

} // namespace Orvel::Port

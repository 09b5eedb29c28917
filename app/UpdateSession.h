// One update as a front-end runs it: keeps the machine from sleeping or shutting down from the
// start until the update ends in any way (completed, failed, refused, stopped), follows its phase
// so that a stop can say where it left the instrument, and tells its owner once it has ended.
// The engine reports no end of a failed update, so the session looks at the engine's busy state
// a few times a second while the update runs.
// GUI thread.
#pragma once

#include "app/IUpdateControl.h"
#include "app/UpdatePhase.h"
#include "app/platform/SleepInhibitor.h"

#include <chrono>
#include <functional>
#include <string>
#include <wx/event.h>
#include <wx/timer.h>

class CUpdateSession final : public wxEvtHandler
{
public:
    static constexpr std::chrono::milliseconds DefaultPollInterval{200};

    // inhibitorBus: the bus of logind (empty: the system bus).
    explicit CUpdateSession(std::string inhibitorBus = {},
                            std::chrono::milliseconds pollInterval = DefaultPollInterval);
    ~CUpdateSession() override;
    CUpdateSession(const CUpdateSession&) = delete;
    CUpdateSession& operator=(const CUpdateSession&) = delete;

    // Takes the inhibitor and starts the update; when the update does not start, nothing stays
    // held and the result is false. control must outlive the update.
    bool Start(IUpdateControl& control);
    // The owner is done with the update (the program ends): lets the machine sleep again.
    void End();
    bool IsRunning() const { return m_control != nullptr; }
    bool HoldsInhibitor() const { return m_inhibitor.IsHeld(); }

    void Observe(const std::string& text) { m_phase.Observe(text); }
    std::string StoppedText() const { return m_phase.StoppedText(); }

    // Runs once when a running update is seen to have ended (not after End).
    void SetEndedHandler(std::function<void()> ended) { m_ended = std::move(ended); }

private:
    void OnPoll(wxTimerEvent& event);

    CSleepInhibitor m_inhibitor;
    const std::chrono::milliseconds m_pollInterval;
    wxTimer m_poll;
    CUpdatePhase m_phase;
    // The running update's control; null when none runs.
    IUpdateControl* m_control = nullptr;
    std::function<void()> m_ended;
};

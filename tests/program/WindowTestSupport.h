// Helpers of the window's end-to-end tests: what the window shows, sampled before every event the
// toolkit handles (so that each status that an event handler leaves behind is seen, however short
// it stays), and a repaint that lets no other event through.
#pragma once

#include <string>
#include <vector>
#include <wx/eventfilter.h>

class wxButton;
class wxGauge;
class wxStaticText;
class wxWindow;

namespace ProgramTest
{

struct CWindowControls
{
    explicit CWindowControls(wxWindow& window);

    // The status line's text as it was set: the window wraps it at spaces to fit.
    std::string StatusText() const;

    wxStaticText* Status = nullptr;
    wxStaticText* OsVersion = nullptr;
    wxGauge* Gauge = nullptr;
    wxButton* Button = nullptr;
};

class CStatusRecorder final : public wxEventFilter
{
public:
    // The window must outlive the recorder, or Stop must come first.
    explicit CStatusRecorder(wxWindow& window);
    ~CStatusRecorder() override;

    int FilterEvent(wxEvent& event) override;
    void Stop();

    // Each status as it changed, the first one included.
    const std::vector<std::string>& Statuses() const { return m_statuses; }
    int HighestGauge() const { return m_highestGauge; }

private:
    void Sample();

    CWindowControls m_controls;
    bool m_active = true;
    std::vector<std::string> m_statuses;
    int m_highestGauge = 0;
};

// Lets the toolkit repaint and handle input for the given time while every other event (USB,
// timers, the engines' work) waits, so that a screenshot shows one moment of an update.
void RepaintOnly(int milliseconds);

} // namespace ProgramTest

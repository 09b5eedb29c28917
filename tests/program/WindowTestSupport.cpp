/*
 * Finds the status line, OS text, gauge and Update button by their XRC names, and undoes the
 * status line's wrapping. CStatusRecorder is a global event filter from construction until Stop,
 * sampling before each event. RepaintOnly lets only UI and input events through for a while.
 */
#include "tests/program/WindowTestSupport.h"

#include <chrono>
#include <thread>
#include <wx/button.h>
#include <wx/evtloop.h>
#include <wx/gauge.h>
#include <wx/stattext.h>
#include <wx/xrc/xmlres.h>

namespace ProgramTest
{

CWindowControls::CWindowControls(wxWindow& window)
    : Status(XRCCTRL(window, "ID_STATIC_TEXT", wxStaticText)),
      OsVersion(XRCCTRL(window, "ID_OS_STATIC_TEXT", wxStaticText)),
      Gauge(XRCCTRL(window, "ID_PROGRESS_BAR", wxGauge)),
      Button(XRCCTRL(window, "ID_UPDATE_BUTTON", wxButton))
{
}

std::string CWindowControls::StatusText() const
{
    wxString text = Status->GetLabel();
    // A path broken after a '/' to fit the line is one word.
    text.Replace("/\n", "/");
    text.Replace("\n", " ");
    return text.utf8_string();
}

CStatusRecorder::CStatusRecorder(wxWindow& window) : m_controls(window)
{
    Sample();
    // The first sample is taken before any event, so the starting status is recorded.
    wxEvtHandler::AddFilter(this);
}

CStatusRecorder::~CStatusRecorder()
{
    Stop();
}

void CStatusRecorder::Stop()
{
    // The flag keeps Stop and the destructor from removing the filter twice.
    if (m_active)
    {
        wxEvtHandler::RemoveFilter(this);
        m_active = false;
    }
}

int CStatusRecorder::FilterEvent(wxEvent&)
{
    Sample();
    return Event_Skip;
}

void CStatusRecorder::Sample()
{
    const std::string status = m_controls.StatusText();
    // Only consecutive repeats collapse: A, A, B, A records A, B, A.
    if (m_statuses.empty() || m_statuses.back() != status)
    {
        m_statuses.push_back(status);
    }
    m_highestGauge = std::max(m_highestGauge, m_controls.Gauge->GetValue());
}

void RepaintOnly(int milliseconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < end)
    {
        wxEventLoopBase::GetActive()->YieldFor(wxEVT_CATEGORY_UI | wxEVT_CATEGORY_USER_INPUT);
        // The sleep keeps the loop from spinning when nothing is pending.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

} // namespace ProgramTest

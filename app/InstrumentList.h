// The console's listing: reads the connected instrument with the same working objects as the
// front-ends (the engine's census gives its OS, boot and update versions), prints what it found on
// standard output and ends: Found when an instrument was read, NoneFound when none was read within
// the wait or when the engine reported an error (the engine reads no instrument while its carried
// container is refused; the error goes to standard error). Runs no driver check and starts nothing. GUI
// thread (the console application's loop).
#pragma once

#include "app/ProgramSetup.h"
#include "engine/IProgress.h"

#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <wx/event.h>
#include <wx/timer.h>

class CWorkingObjects;

class CInstrumentList final : public wxEvtHandler, public IProgress
{
public:
    enum EExitCode
    {
        Found = 0,
        NoneFound = 1,
    };

    // Asked once, with the outcome; the program should end with it.
    using QuitFunction = std::function<void(int exitCode)>;

    // output and quit must outlive the listing. Creates the working objects and starts waiting.
    CInstrumentList(const CProgramSetup& setup, std::chrono::milliseconds wait, std::ostream& output,
                    std::ostream& errors, QuitFunction quit);
    ~CInstrumentList() override;

    // The engine's census ends with the instrument's details; the rest says nothing to a listing
    // but its errors.
    void SetDetails(const wxString& text) override;
    void ShowMessage(const wxString& text) override;
    void SetStatus(const wxString& text) override;
    void SetProgress(int) override {}
    void SetOsVersionText(const wxString&) override {}
    void EnableUpdate(bool) override {}

private:
    void ReportError(const wxString& text);
    void OnWaitOver(wxTimerEvent& event);
    void Finish(int exitCode);

    std::ostream& m_output;
    std::ostream& m_errors;
    const QuitFunction m_quit;
    bool m_finished = false;
    wxTimer m_waitTimer;
    std::unique_ptr<CWorkingObjects> m_workingObjects;
};

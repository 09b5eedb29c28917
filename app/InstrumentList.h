// The console's listing: reads each connected instrument in turn with the same working objects as
// the front-ends (the engine's census gives its OS, boot and update versions), prints one line per
// instrument on standard output and ends. An instrument that cannot be opened (no permission) is
// told on standard error with the same text the update shows, and the others are listed.
// The engine reads no instrument while its carried container is refused; that error goes to
// standard error too. A listing that cannot be written (a full disk, a reader that went away) is
// an error as well: standard error says why. Every line also goes to the diagnostic log, and what
// an instrument says about itself reaches the terminal printable only. Runs no driver check and
// starts nothing. GUI thread (the console application's loop).
#pragma once

#include "app/ProgramSetup.h"
#include "engine/IProgress.h"

#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <wx/event.h>
#include <wx/timer.h>

class CWorkingObjects;

namespace Orvel::USB
{
class CEvent;
}

class CInstrumentList final : public wxEvtHandler, public IProgress
{
public:
    enum EExitCode
    {
        // At least one instrument was listed.
        Found = 0,
        // None was read within the wait, the engine reported an error, or the listing could not be
        // written.
        NoneFound = 1,
        // None was listed, and one that is connected could not be opened (its text is on standard
        // error; without the udev rule it is a lack of permission).
        NotOpened = 3,
    };

    // After the last instrument is read, other USB events get this long to arrive.
    static constexpr std::chrono::milliseconds SettleTime{200};

    // Asked once, with the outcome; the program should end with it.
    using QuitFunction = std::function<void(int exitCode)>;

    // output, errors and quit must outlive the listing. Creates the working objects and starts
    // waiting.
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
    void WriteListing(const std::string& line);
    void WriteError(const std::string& text);
    void ReportError(const wxString& text);
    void OnDeviceError(Orvel::USB::CEvent& event);
    void ReadNextInstrument();
    void OnWaitOver(wxTimerEvent& event);
    void Finish(int exitCode);

    std::ostream& m_output;
    std::ostream& m_errors;
    const QuitFunction m_quit;
    bool m_finished = false;
    int m_listed = 0;
    // The system's error of the first write to the output that failed; 0 while all succeeded.
    int m_writeError = 0;
    // Texts of the instruments that could not be opened, each told once.
    std::set<std::string> m_openFailures;
    wxTimer m_waitTimer;
    std::unique_ptr<CWorkingObjects> m_workingObjects;
};

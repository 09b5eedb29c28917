// The text front-end: the window's work on a terminal. It owns the same working objects and
// driver check as the window and shows the same texts: status and message lines as they change,
// the gauge as a progress bar (or percentage lines), and the window's questions as y/N questions.
// Once the instrument has been read it asks whether to update (or, told to assume yes, starts at
// once) and ends the program with the outcome: Updated after "Update completed successfully.",
// NotUpdated after any "ERROR: " text, a failed update or a No. An instrument that already runs the
// carried OS or a newer one is said to do so; the question then asks whether to update it all the
// same, and told to assume yes the program ends with AlreadyCurrent unless told to force it. With
// no instrument to offer by the end of the setup's instrument wait (counted from the driver check)
// it ends with NotUpdated and a text that says so.
//
// GUI thread (the console application's event loop), like everything it owns.
#pragma once

#include "app/ConsoleInput.h"
#include "app/ConsoleInstallPrompt.h"
#include "app/ConsoleOutput.h"
#include "app/ProgramSetup.h"
#include "app/TerminationRequest.h"
#include "app/UpdateSession.h"
#include "engine/IDoneSink.h"
#include "engine/IProgress.h"

#include <functional>
#include <memory>
#include <wx/event.h>
#include <wx/timer.h>

class CWorkingObjects;

namespace Orvel::Port
{
class CPortUSBEventEx;
}
namespace Orvel::USB
{
class CEvent;
}

// What the command line decided for the console.
struct CConsoleChoices
{
    // Update without asking.
    bool AssumeYes = false;
    // Update also an instrument that already runs the carried OS or a newer one.
    bool Force = false;
};

class CConsoleFrontEnd final : public wxEvtHandler, public IProgress, public IDoneSink
{
public:
    enum EExitCode
    {
        Updated = 0,
        NotUpdated = 1,
        BadUsage = 2,
        AlreadyCurrent = 4,
        Interrupted = 130,
    };

    // Asked once, with the outcome; the program should end with it.
    using QuitFunction = std::function<void(int exitCode)>;

    // output, input and quit must outlive the front-end. Creates the working objects and starts
    // the start-up timer. inhibitorBus: the bus of logind (empty: the system bus).
    CConsoleFrontEnd(const CProgramSetup& setup, CConsoleChoices choices, CConsoleOutput& output,
                     IConsoleInput& input, QuitFunction quit, std::string inhibitorBus = {});
    ~CConsoleFrontEnd() override;

    // A line (or the end of the input) has arrived.
    void OnInputAvailable();
    // Ctrl-C: quits at once unless an update runs; then it asks first, and a second Ctrl-C while
    // it asks quits, saying what state the instrument is left in.
    void OnInterrupt();
    // SIGHUP or SIGTERM: quits at once unless an update runs; then the first is held until the
    // update ends (the exit status is the update's own), and a SIGTERM after it quits at once.
    void OnTerminationSignal(int signal);

    void SetProgress(int percent) override;
    void ShowMessage(const wxString& text) override;
    void SetStatus(const wxString& text) override;
    void SetOsVersionText(const wxString& text) override;
    void EnableUpdate(bool enable) override;
    void SetDetails(const wxString& text) override;

    // After a confirmed update.
    void ShowDone() override;

    // The front-end ended with NotUpdated after a failure, not because the user declined.
    bool EndedAfterFailure() const { return m_endedAfterFailure; }

private:
    enum class EStage
    {
        WaitingForInstrument,
        AskingToUpdate,
        Updating,
        Finished,
    };

    void Report(const wxString& text);
    void OfferUpdate();
    void StartUpdate();
    void AnswerUpdateQuestion(const std::optional<std::string>& answer);
    void AnswerQuitQuestion(const std::optional<std::string>& answer);
    bool TakeAnswer(std::optional<std::string>& answer);
    bool IsUpdating() const;
    void CheckUpdateEnded();
    // Ends the program at once; a running update is left where it is, and the last line says so.
    void StopUpdate(int exitCode);
    void Finish(int exitCode);

    void OnStartupTimer(wxTimerEvent& event);
    void WaitForInstrumentUntilTheEnd();
    void OnInstrumentWaitOver(wxTimerEvent& event);
    void OnDeviceError(Orvel::USB::CEvent& event);
    void OnPortAccessDenied(Orvel::Port::CPortUSBEventEx& event);

    const CConsoleChoices m_choices;
    CConsoleOutput& m_output;
    IConsoleInput& m_input;
    const QuitFunction m_quit;

    EStage m_stage = EStage::WaitingForInstrument;
    // The engine has read an instrument and allows an update.
    bool m_instrumentReady = false;
    // The update waits for the driver check, which may rebuild the working objects.
    bool m_driverCheckPending = false;
    bool m_askingToQuit = false;
    bool m_declined = false;
    bool m_endedAfterFailure = false;
    // An instrument was found in use by another application.
    bool m_sawInUse = false;
    wxString m_carriedVersion;
    wxString m_lastLine;
    CTerminationRequest m_termination;
    CUpdateSession m_update;

    CConsoleInstallPrompt m_installPrompt;
    wxTimer m_startupTimer;
    const std::chrono::milliseconds m_instrumentWaitLimit;
    std::chrono::steady_clock::time_point m_instrumentWaitEnd;
    // Its own owner: the start-up timer's handler takes this front-end's timer events.
    wxTimer m_instrumentWait;
    std::unique_ptr<CWorkingObjects> m_workingObjects;
    // Null when this run has no driver check.
    std::unique_ptr<DriverTools::CSystemDriverCheck> m_driverCheck;
};

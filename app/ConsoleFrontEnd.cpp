#include "app/ConsoleFrontEnd.h"

#include "app/Product.h"
#include "app/UserTexts.h"
#include "app/WorkingObjects.h"
#include "external/orvel/usb/Events.h"
#include "external/orvel/usb/PortEvents.h"

#include <algorithm>

namespace
{

wxString InUseEndText()
{
    return wxString::Format(
        "ERROR: The %s is in use by another application. Close that application, then run "
        "%s again.",
        ProductName, ProgramName);
}

// After the text that the instrument already runs the carried OS or a newer one.
constexpr const char* NotUpdatedText = "Nothing was changed (--force updates it all the same).";
constexpr const char* ForcedText = "It is updated all the same, as --force asks.";
wxString NoInstrumentText(std::chrono::milliseconds waited)
{
    const auto seconds = std::chrono::ceil<std::chrono::seconds>(waited).count();
    return wxString::Format(
        "ERROR: No %s was found within %lld second%s. Connect it to the USB port and switch "
        "it on, then run %s again (--wait=SECONDS waits longer).",
        ProductName, static_cast<long long>(seconds), seconds == 1 ? "" : "s", ProgramName);
}

wxString InUseWaitText()
{
    return wxString::Format("Close the other application, then unplug the %s and plug it in again; or press "
                            "Ctrl-C to quit.",
                            ProductName);
}

} // namespace

CConsoleFrontEnd::CConsoleFrontEnd(const CProgramSetup& setup, CConsoleChoices choices,
                                   CConsoleOutput& output, IConsoleInput& input, QuitFunction quit,
                                   std::string inhibitorBus)
    : m_choices(choices), m_output(output), m_input(input), m_quit(std::move(quit)),
      m_update(std::move(inhibitorBus)), m_installPrompt(output, input), m_startupTimer(this),
      m_instrumentWaitLimit(setup.InstrumentWait)
{
    Bind(wxEVT_TIMER, &CConsoleFrontEnd::OnStartupTimer, this);
    m_instrumentWait.Bind(wxEVT_TIMER, &CConsoleFrontEnd::OnInstrumentWaitOver, this);
    Bind(Orvel::USB::USBEVT_DEVICE_ERROR, &CConsoleFrontEnd::OnDeviceError, this);
    Bind(Orvel::Port::PORTEVT_ACCESS_DENIED, &CConsoleFrontEnd::OnPortAccessDenied, this);

    m_workingObjects = std::make_unique<CWorkingObjects>(setup.WorkingObjects, *this, *this, this);
    m_workingObjects->CreateUsbObjects();
    m_workingObjects->CreateEngine();
    m_driverCheck = MakeDriverCheck(setup, m_installPrompt, *m_workingObjects);
    m_driverCheckPending = m_driverCheck != nullptr;
    m_startupTimer.StartOnce(static_cast<int>(setup.DriverCheckDelay.count()));
}

// The engine unregisters from the port and the port from the factory: the working objects go
// first.
CConsoleFrontEnd::~CConsoleFrontEnd()
{
    m_driverCheck.reset();
    m_workingObjects.reset();
    m_startupTimer.Stop();
    m_instrumentWait.Stop();
}

void CConsoleFrontEnd::SetProgress(int percent)
{
    m_output.Progress(percent);
}

void CConsoleFrontEnd::ShowMessage(const wxString& text)
{
    Report(text);
}

void CConsoleFrontEnd::SetStatus(const wxString& text)
{
    Report(text);
}

void CConsoleFrontEnd::SetOsVersionText(const wxString& text)
{
    m_carriedVersion = text;
}

// The engine allows an update before it reports the instrument's version; the offer waits until
// that report is out.
void CConsoleFrontEnd::EnableUpdate(bool enable)
{
    m_instrumentReady = enable;
    if (enable)
    {
        CallAfter([this] { OfferUpdate(); });
    }
}

// The window shows no details either.
void CConsoleFrontEnd::SetDetails(const wxString&) {}

void CConsoleFrontEnd::ShowDone()
{
    Finish(Updated);
}

// Some failures are worded without "ERROR: "; they all leave the engine no longer busy, which it
// records only after the report returns, so that check waits for the current event to end.
void CConsoleFrontEnd::Report(const wxString& text)
{
    m_update.Observe(text.utf8_string());
    if (text != m_lastLine)
    {
        m_lastLine = text;
        m_output.Line(WithUnplugWarning(text).utf8_string());
    }
    if (text.StartsWith("ERROR: "))
    {
        Finish(NotUpdated);
    }
    else if (m_stage == EStage::Updating)
    {
        CallAfter([this] { CheckUpdateEnded(); });
    }
}

void CConsoleFrontEnd::OfferUpdate()
{
    if (m_stage != EStage::WaitingForInstrument || m_driverCheckPending || !m_instrumentReady)
    {
        return;
    }
    const wxString alreadyCurrent = m_workingObjects->AlreadyCurrentText();
    const bool askAllTheSame = !alreadyCurrent.empty() && !m_choices.Force;
    if (!alreadyCurrent.empty())
    {
        if (m_choices.AssumeYes && askAllTheSame)
        {
            m_output.Line((alreadyCurrent + " " + NotUpdatedText).utf8_string());
            Finish(AlreadyCurrent);
            return;
        }
        m_output.Line(
            (alreadyCurrent + (m_choices.AssumeYes ? wxString(" ") + ForcedText : wxString())).utf8_string());
    }
    if (m_choices.AssumeYes)
    {
        StartUpdate();
        return;
    }
    m_stage = EStage::AskingToUpdate;
    m_output.Question(UpdateQuestionText(m_carriedVersion, askAllTheSame).utf8_string());
    OnInputAvailable();
}

void CConsoleFrontEnd::StartUpdate()
{
    m_stage = EStage::Updating;
    if (!m_update.Start(*m_workingObjects))
    {
        // The engine has said why.
        Finish(NotUpdated);
    }
}

void CConsoleFrontEnd::OnInputAvailable()
{
    std::optional<std::string> answer;
    if (m_askingToQuit)
    {
        if (TakeAnswer(answer))
        {
            AnswerQuitQuestion(answer);
        }
        return;
    }
    if (m_stage == EStage::AskingToUpdate && TakeAnswer(answer))
    {
        AnswerUpdateQuestion(answer);
    }
}

// False while the answer has yet to come; the end of the input is an answer (nothing).
bool CConsoleFrontEnd::TakeAnswer(std::optional<std::string>& answer)
{
    answer = m_input.TakeLine();
    if (!answer && !m_input.HasEnded())
    {
        return false;
    }
    m_output.Answer(answer, m_input.IsTerminal());
    return true;
}

void CConsoleFrontEnd::AnswerUpdateQuestion(const std::optional<std::string>& answer)
{
    if (answer && IsYes(*answer))
    {
        StartUpdate();
        return;
    }
    m_declined = true;
    Finish(NotUpdated);
}

void CConsoleFrontEnd::AnswerQuitQuestion(const std::optional<std::string>& answer)
{
    m_askingToQuit = false;
    if (answer && IsYes(*answer))
    {
        StopUpdate(Interrupted);
    }
}

void CConsoleFrontEnd::OnInterrupt()
{
    if (m_stage == EStage::Finished)
    {
        return;
    }
    if (IsUpdating() && !m_askingToQuit)
    {
        m_askingToQuit = true;
        m_output.Question(BusyQuestionText);
        OnInputAvailable();
        return;
    }
    StopUpdate(Interrupted);
}

void CConsoleFrontEnd::OnTerminationSignal(int signal)
{
    if (m_stage == EStage::Finished)
    {
        return;
    }
    switch (m_termination.OnSignal(signal, IsUpdating()))
    {
    case CTerminationRequest::EAnswer::Hold:
        m_output.Notice(CTerminationRequest::HoldNotice(signal));
        break;
    case CTerminationRequest::EAnswer::KeepHolding:
        break;
    case CTerminationRequest::EAnswer::EndNow:
        StopUpdate(CTerminationRequest::ExitCode(signal));
        break;
    }
}

bool CConsoleFrontEnd::IsUpdating() const
{
    return m_stage == EStage::Updating && m_workingObjects->IsBusy();
}

void CConsoleFrontEnd::StopUpdate(int exitCode)
{
    if (IsUpdating())
    {
        if (m_output.IsAsking())
        {
            m_output.AbandonQuestion();
        }
        m_output.Line(m_update.StoppedText());
    }
    Finish(exitCode);
}

void CConsoleFrontEnd::CheckUpdateEnded()
{
    if (m_stage == EStage::Updating && !m_workingObjects->IsBusy())
    {
        Finish(NotUpdated);
    }
}

// The first outcome counts; the program ends once the current event has been handled.
void CConsoleFrontEnd::Finish(int exitCode)
{
    if (m_stage == EStage::Finished)
    {
        return;
    }
    m_stage = EStage::Finished;
    m_endedAfterFailure = exitCode == NotUpdated && !m_declined;
    m_update.End();
    if (m_output.IsAsking())
    {
        m_output.AbandonQuestion();
    }
    m_output.Close();
    m_quit(exitCode);
}

// The offer waits for what the check's question let through meanwhile: a request to end the
// program that stopped the question comes first.
void CConsoleFrontEnd::OnStartupTimer(wxTimerEvent&)
{
    if (m_driverCheck)
    {
        m_driverCheck->OnDriverCheckTimer();
    }
    m_driverCheckPending = false;
    m_instrumentWaitEnd = std::chrono::steady_clock::now() + m_instrumentWaitLimit;
    WaitForInstrumentUntilTheEnd();
    CallAfter([this] { OfferUpdate(); });
}

// The toolkit's timer holds at most about 35 minutes: a longer wait is taken in steps.
void CConsoleFrontEnd::WaitForInstrumentUntilTheEnd()
{
    constexpr std::chrono::milliseconds LongestStep = std::chrono::minutes(30);
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(m_instrumentWaitEnd - std::chrono::steady_clock::now());
    m_instrumentWait.StartOnce(
        static_cast<int>(std::clamp(left, std::chrono::milliseconds(1), LongestStep).count()));
}

// Nobody may be there to plug the instrument in (a script, --yes): the wait has an end. An
// instrument held by another application all along is told as such.
void CConsoleFrontEnd::OnInstrumentWaitOver(wxTimerEvent&)
{
    if (m_stage != EStage::WaitingForInstrument)
    {
        return;
    }
    // While the udev rule's installer runs (pkexec may ask for a password) the instrument cannot
    // be looked for: the wait counts from its end.
    if (m_driverCheck && m_driverCheck->IsInstalling())
    {
        m_instrumentWaitEnd = std::chrono::steady_clock::now() + m_instrumentWaitLimit;
    }
    if (std::chrono::steady_clock::now() < m_instrumentWaitEnd)
    {
        WaitForInstrumentUntilTheEnd();
        return;
    }
    Report(m_sawInUse ? InUseEndText() : NoInstrumentText(m_instrumentWaitLimit));
}

void CConsoleFrontEnd::OnDeviceError(Orvel::USB::CEvent& event)
{
    ShowMessage(DeviceErrorText(event.GetSlot(), event.GetText()));
}

// Told to assume yes, nobody is there to close the other application: the program ends. Otherwise
// it waits: a re-connected instrument is read again.
void CConsoleFrontEnd::OnPortAccessDenied(Orvel::Port::CPortUSBEventEx&)
{
    m_sawInUse = true;
    m_output.Line(AccessDeniedCaption().utf8_string());
    m_output.Line(AccessDeniedMessage().utf8_string());
    if (m_choices.AssumeYes)
    {
        m_output.Line(InUseEndText().utf8_string());
        Finish(NotUpdated);
        return;
    }
    m_output.Line(InUseWaitText().utf8_string());
}

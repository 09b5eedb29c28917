#include "app/ConsoleFrontEnd.h"

#include "app/Product.h"
#include "app/UserTexts.h"
#include "app/WorkingObjects.h"
#include "external/orvel/usb/Events.h"
#include "external/orvel/usb/PortEvents.h"

namespace
{

wxString InUseEndText()
{
    return wxString::Format(
        "ERROR: The %s is in use by another application. Close that application, then run "
        "%s again.",
        ProductName, ProgramName);
}

wxString InUseWaitText()
{
    return wxString::Format("Close the other application, then unplug the %s and plug it in again; or press "
                            "Ctrl-C to quit.",
                            ProductName);
}

} // namespace

CConsoleFrontEnd::CConsoleFrontEnd(const CProgramSetup& setup, bool assumeYes, CConsoleOutput& output,
                                   IConsoleInput& input, QuitFunction quit, std::string inhibitorBus)
    : m_assumeYes(assumeYes), m_output(output), m_input(input), m_quit(std::move(quit)),
      m_update(std::move(inhibitorBus)), m_installPrompt(output, input), m_startupTimer(this)
{
    Bind(wxEVT_TIMER, &CConsoleFrontEnd::OnStartupTimer, this);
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
        m_output.Line(text.utf8_string());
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
    if (m_assumeYes)
    {
        StartUpdate();
        return;
    }
    m_stage = EStage::AskingToUpdate;
    m_output.Question(wxString::Format("Update the %s to %s?", ProductName, m_carriedVersion).utf8_string());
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
    m_output.Answer(m_input.IsTerminal() ? std::nullopt : std::optional(answer.value_or("")));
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

void CConsoleFrontEnd::OnStartupTimer(wxTimerEvent&)
{
    if (m_driverCheck)
    {
        m_driverCheck->OnDriverCheckTimer();
    }
    m_driverCheckPending = false;
    OfferUpdate();
}

void CConsoleFrontEnd::OnDeviceError(Orvel::USB::CEvent& event)
{
    ShowMessage(DeviceErrorText(event.GetSlot(), event.GetText()));
}

// Told to assume yes, nobody is there to close the other application: the program ends. Otherwise
// it waits: a re-connected instrument is read again.
void CConsoleFrontEnd::OnPortAccessDenied(Orvel::Port::CPortUSBEventEx&)
{
    m_output.Line(AccessDeniedCaption().utf8_string());
    m_output.Line(AccessDeniedMessage().utf8_string());
    if (m_assumeYes)
    {
        m_output.Line(InUseEndText().utf8_string());
        Finish(NotUpdated);
        return;
    }
    m_output.Line(InUseWaitText().utf8_string());
}

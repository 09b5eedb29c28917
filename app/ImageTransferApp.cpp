#include "app/ImageTransferApp.h"

#include "app/ImageTransferFrame.h"
#include "app/ProcessStart.h"
#include "app/Product.h"
#include "app/ProgramEnvironment.h"
#include "app/SignalWatcher.h"
#include "external/log/DiagnosticLog.h"

#include <cstdlib>
#include <iostream>
#include <utility>
#include <wx/dialog.h>
#include <wx/evtloop.h>
#include <wx/log.h>

namespace
{

// Collects what the toolkit complains about while it starts, when no window can show it.
class CStartLog final : public wxLog
{
public:
    const wxString& Text() const { return m_text; }

protected:
    void DoLogRecord(wxLogLevel level, const wxString& text, const wxLogRecordInfo&) override
    {
        if (level <= wxLOG_Warning)
        {
            m_text += (m_text.empty() ? "" : " ") + text;
        }
    }

private:
    wxString m_text;
};

// The window shows these nowhere else.
void TellOnStandardError(const std::string& text)
{
    Frelk::Log::LogShown(Frelk::Log::EShown::Notice, text);
    std::cerr << text << std::endl;
}

std::string StartFailureText(const wxString& cause)
{
    const char* display = std::getenv("DISPLAY");
    std::string text = std::string(ProgramName) + ": ERROR: The window cannot start: " +
                       (cause.empty() ? std::string("the toolkit did not start") : cause.utf8_string());
    if (display != nullptr)
    {
        text += std::string(" (DISPLAY is \"") + display + "\")";
    }
    return text + ". --console works in the terminal without a display.";
}

} // namespace

CImageTransferApp::CImageTransferApp(CProgramOptions options, std::span<const std::uint8_t> carriedImage)
    : Orvel::CApplication(ApplicationTitle()), m_options(std::move(options)), m_carriedImage(carriedImage)
{
}

CImageTransferApp::~CImageTransferApp() = default;

bool CImageTransferApp::Initialize(int& argc, wxChar** argv)
{
    CStartLog log;
    wxLog* const previous = wxLog::SetActiveTarget(&log);
    const bool started = Orvel::CApplication::Initialize(argc, argv);
    wxLog::SetActiveTarget(previous);
    if (!started)
    {
        ReportEndingFailure(StartFailureText(log.Text()));
    }
    return started;
}

bool CImageTransferApp::OnInit()
{
    Orvel::CApplication::OnInit();
    m_environment = std::make_unique<CProgramEnvironment>(m_options, m_carriedImage);
    m_frame = new CImageTransferFrame(ApplicationTitle(), wxDefaultPosition, wxDefaultSize,
                                      m_environment->Setup(), this);
    SetTopWindow(m_frame);
    m_frame->Show();
    m_frame->Raise();
    // During an update the session's end is asked to wait, without the window's question, and
    // once it ends anyway it comes as a SIGTERM (the signal watcher's): the toolkit's own answer
    // would close the window and end the process halfway through the update.
    Bind(wxEVT_QUERY_END_SESSION,
         [this](wxCloseEvent& event) { IsUpdating() ? event.Veto() : event.Skip(); });
    Bind(wxEVT_END_SESSION, [this](wxCloseEvent& event) { event.Skip(!IsUpdating()); });
    // Its thread posts to the event loop, which is not safe while the toolkit is still making it.
    CallAfter(
        [this]
        {
            m_signals = std::make_unique<CSignalWatcher>(
                [this](int signal) { CallAfter([this, signal] { Terminate(signal); }); });
        });
    return true;
}

int CImageTransferApp::OnRun()
{
    const int exitCode = Orvel::CApplication::OnRun();
    return m_exitCode.value_or(exitCode);
}

int CImageTransferApp::OnExit()
{
    m_signals.reset();
    return Orvel::CApplication::OnExit();
}

// Inside the toolkit's catch: the line says why, and the program ends with 1.
void CImageTransferApp::OnUnhandledException()
{
    ReportEndingFailure(UnhandledExceptionText());
}

// A held request to end waits for the update's outcome, which this is.
void CImageTransferApp::ShowDone()
{
    m_frame->ShowDone();
    if (m_termination.IsHeld())
    {
        EndProgram(0);
    }
}

CEmulation* CImageTransferApp::Emulation()
{
    return m_environment ? m_environment->Emulation() : nullptr;
}

bool CImageTransferApp::IsUpdating()
{
    return m_frame != nullptr && m_frame->UpdateSession().IsRunning();
}

void CImageTransferApp::Terminate(int signal)
{
    CUpdateSession* const update = m_frame != nullptr ? &m_frame->UpdateSession() : nullptr;
    const bool updating = IsUpdating();
    switch (m_termination.OnSignal(signal, updating))
    {
    case CTerminationRequest::EAnswer::Hold:
        TellOnStandardError(CTerminationRequest::HoldNotice(signal));
        // A completed update ends the program through ShowDone; any other end comes here.
        update->SetEndedHandler([this] { EndProgram(1); });
        break;
    case CTerminationRequest::EAnswer::KeepHolding:
        break;
    case CTerminationRequest::EAnswer::EndNow:
        if (updating)
        {
            TellOnStandardError(update->StoppedText());
        }
        EndProgram(CTerminationRequest::ExitCode(signal));
        break;
    }
}

// The first outcome counts. A modal dialog runs an event loop of its own, which the main loop's
// end does not end: each one still open (a message box, a question) is cancelled first.
void CImageTransferApp::EndProgram(int exitCode)
{
    if (m_exitCode)
    {
        return;
    }
    m_exitCode = exitCode;
    for (wxWindow* window : wxTopLevelWindows)
    {
        if (auto* dialog = dynamic_cast<wxDialog*>(window); dialog != nullptr && dialog->IsModal())
        {
            dialog->EndModal(wxID_CANCEL);
        }
    }
    // ExitMainLoop does nothing while a modal dialog's loop is the active one.
    if (wxEventLoopBase* loop = GetMainLoop())
    {
        loop->ScheduleExit();
    }
}

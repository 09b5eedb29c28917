#include "app/ConsoleApp.h"

#include "app/ConsoleFrontEnd.h"
#include "app/ConsoleOutput.h"
#include "app/InstrumentList.h"
#include "app/LineReader.h"
#include "app/ProcessStart.h"
#include "app/Product.h"
#include "app/ProgramEnvironment.h"
#include "app/SignalWatcher.h"
#include "app/TerminationRequest.h"
#include "app/platform/TerminationSignals.h"
#include "external/log/DiagnosticLog.h"

#include <iostream>
#include <unistd.h>

CConsoleApp::CConsoleApp(CProgramOptions options, std::span<const std::uint8_t> carriedImage)
    : m_options(std::move(options)), m_carriedImage(carriedImage)
{
}

CConsoleApp::~CConsoleApp() = default;

// The toolkit's own command-line parser is not run: main has read the command line.
bool CConsoleApp::OnInit()
{
    SetVendorName("Ostrel");
    SetAppName(ApplicationTitle());
    CallAfter([this] { Start(); });
    return true;
}

// Runs in the event loop: the threads started here post to it, which is not safe while the
// toolkit is still making the loop.
void CConsoleApp::Start()
{
    m_environment = std::make_unique<CProgramEnvironment>(m_options, m_carriedImage);
    if (m_options.FrontEnd == EFrontEnd::List)
    {
        m_list = std::make_unique<CInstrumentList>(m_environment->Setup(), m_options.ListWait, std::cout,
                                                   std::cerr, [this](int exitCode) { Quit(exitCode); });
        WatchSignals();
        return;
    }
    // Nonzero, not 1: the Windows C runtime answers a console with 64.
    m_output = std::make_unique<CConsoleOutput>(std::cout, isatty(STDOUT_FILENO) != 0);
    m_input = std::make_unique<CLineReader>(STDIN_FILENO,
                                            [this]
                                            {
                                                CallAfter(
                                                    [this]
                                                    {
                                                        if (m_frontEnd)
                                                        {
                                                            m_frontEnd->OnInputAvailable();
                                                        }
                                                    });
                                            });
    m_frontEnd = std::make_unique<CConsoleFrontEnd>(
        m_environment->Setup(), CConsoleChoices{m_options.AssumeYes, m_options.Force}, *m_output, *m_input,
        [this](int exitCode) { Quit(exitCode); });
    WatchSignals();
}

// A question read from the terminal blocks the event loop (the driver check's): the signal is
// posted first, then the wait is stopped, so that the front-end hears it before anything the
// answer would start.
void CConsoleApp::WatchSignals()
{
    m_signals = std::make_unique<CSignalWatcher>(
        [this](int signal)
        {
            CallAfter([this, signal] { OnSignal(signal); });
            if (m_input)
            {
                m_input->StopWaiting();
            }
        });
}

int CConsoleApp::OnRun()
{
    wxAppConsole::OnRun();
    return m_exitCode;
}

// An exception leaves the loop, and the toolkit deletes the loop while unwinding: the threads
// that post to it stop first. Called inside the toolkit's catch, so the rethrow goes on to
// OnUnhandledException.
bool CConsoleApp::OnExceptionInMainLoop()
{
    TearDown();
    throw;
}

// Normally Quit or the exception path has torn everything down already.
int CConsoleApp::OnExit()
{
    TearDown();
    return wxAppConsole::OnExit();
}

// Idempotent. The signal watcher first: it posts to the front-end.
void CConsoleApp::TearDown()
{
    m_signals.reset();
    m_list.reset();
    m_frontEnd.reset();
    m_input.reset();
    m_output.reset();
    m_environment.reset();
}

// Inside the toolkit's catch: the line says why, and the program ends with 1.
void CConsoleApp::OnUnhandledException()
{
    ReportEndingFailure(UnhandledExceptionText());
}

// Listing is never worth finishing: any request to end it ends it at once.
void CConsoleApp::OnSignal(int signal)
{
    if (m_list)
    {
        Quit(CTerminationRequest::ExitCode(signal));
        return;
    }
    if (!m_frontEnd)
    {
        return;
    }
    if (signal == SIGINT)
    {
        m_frontEnd->OnInterrupt();
    }
    else
    {
        m_frontEnd->OnTerminationSignal(signal);
    }
}

// After a failure, standard error names the log with the details; the text itself stays as
// it is, on standard output.
void CConsoleApp::PointToTheLog()
{
    const std::string hint = Frelk::Log::LogHint();
    if (m_exitCode == CConsoleFrontEnd::NotUpdated && m_frontEnd && m_frontEnd->EndedAfterFailure() &&
        !hint.empty())
    {
        Frelk::Log::LogShown(Frelk::Log::EShown::Notice, hint);
        std::cerr << hint << std::endl;
    }
}

// The outcome may come before the event loop runs (a refused container is known at start-up): the
// loop ends once it has handled what is queued now. Everything Start made goes first, inside the
// loop: its threads (signal watcher, line reader, transport, emulation) post to the loop, and the
// toolkit destroys the loop, with the pipe that wakes it, as soon as the loop returns. A thread
// still posting then would lock and write that freed pipe.
void CConsoleApp::Quit(int exitCode)
{
    if (m_quitting)
    {
        return;
    }
    m_quitting = true;
    m_exitCode = exitCode;
    CallAfter(
        [this]
        {
            PointToTheLog();
            TearDown();
            ExitMainLoop();
        });
}

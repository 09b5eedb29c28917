#include "app/InstrumentList.h"

#include "app/Product.h"
#include "app/WorkingObjects.h"
#include "external/log/DiagnosticLog.h"

CInstrumentList::CInstrumentList(const CProgramSetup& setup, std::chrono::milliseconds wait,
                                 std::ostream& output, std::ostream& errors, QuitFunction quit)
    : m_output(output), m_errors(errors), m_quit(std::move(quit)), m_waitTimer(this)
{
    Bind(wxEVT_TIMER, &CInstrumentList::OnWaitOver, this);
    m_workingObjects = std::make_unique<CWorkingObjects>(setup.WorkingObjects, *this, *this, nullptr);
    m_workingObjects->CreateUsbObjects();
    m_workingObjects->CreateEngine();
    m_waitTimer.StartOnce(static_cast<int>(wait.count()));
}

// The engine unregisters from the port and the port from the factory: the working objects go
// first.
CInstrumentList::~CInstrumentList()
{
    m_workingObjects.reset();
    m_waitTimer.Stop();
}

// An instrument that leaves clears its details: only a non-empty text is an instrument read.
void CInstrumentList::SetDetails(const wxString& text)
{
    if (text.empty() || m_finished)
    {
        return;
    }
    m_output << text.utf8_string() << std::endl;
    Finish(Found);
}

void CInstrumentList::ShowMessage(const wxString& text)
{
    ReportError(text);
}

void CInstrumentList::SetStatus(const wxString& text)
{
    ReportError(text);
}

void CInstrumentList::ReportError(const wxString& text)
{
    if (text.StartsWith("ERROR: ") && !m_finished)
    {
        m_errors << text.utf8_string() << std::endl;
        if (const std::string hint = Frelk::Log::LogHint(); !hint.empty())
        {
            m_errors << hint << std::endl;
        }
        Finish(NoneFound);
    }
}

void CInstrumentList::OnWaitOver(wxTimerEvent&)
{
    if (!m_finished)
    {
        m_output << "No " << ProductName << " found." << std::endl;
        Finish(NoneFound);
    }
}

void CInstrumentList::Finish(int exitCode)
{
    m_finished = true;
    m_waitTimer.Stop();
    m_quit(exitCode);
}

#include "app/InstrumentList.h"

#include "app/Product.h"
#include "app/WorkingObjects.h"
#include "external/log/DiagnosticLog.h"
#include "external/orvel/usb/Events.h"

CInstrumentList::CInstrumentList(const CProgramSetup& setup, std::chrono::milliseconds wait,
                                 std::ostream& output, std::ostream& errors, QuitFunction quit)
    : m_output(output), m_errors(errors), m_quit(std::move(quit)), m_waitTimer(this)
{
    Bind(wxEVT_TIMER, &CInstrumentList::OnWaitOver, this);
    Bind(Orvel::USB::USBEVT_DEVICE_ERROR, &CInstrumentList::OnDeviceError, this);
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

// An instrument that leaves clears its details: only a non-empty text is an instrument read. The
// next one is opened once the engine has finished with this one.
void CInstrumentList::SetDetails(const wxString& text)
{
    if (text.empty() || m_finished)
    {
        return;
    }
    m_output << text.utf8_string() << std::endl;
    ++m_listed;
    CallAfter([this] { ReadNextInstrument(); });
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
        m_errors << Frelk::Log::WithLogHint(text.utf8_string()) << std::endl;
        Finish(NoneFound);
    }
}

// Why an instrument could not be opened or read (an instrument without access is never opened at
// all); the others are listed all the same, and the wait ends the listing.
void CInstrumentList::OnDeviceError(Orvel::USB::CEvent& event)
{
    const std::string text = event.GetText().utf8_string();
    if (!m_finished && m_openFailures.insert(text).second)
    {
        m_errors << Frelk::Log::WithLogHint(text) << std::endl;
    }
}

void CInstrumentList::ReadNextInstrument()
{
    if (!m_finished && !m_workingObjects->OpenNextInstrument())
    {
        m_waitTimer.StartOnce(static_cast<int>(SettleTime.count()));
    }
}

void CInstrumentList::OnWaitOver(wxTimerEvent&)
{
    if (m_finished)
    {
        return;
    }
    if (m_listed > 0)
    {
        Finish(Found);
    }
    else if (!m_openFailures.empty())
    {
        Finish(NotOpened);
    }
    else
    {
        m_output << "No " << ProductName << " found. Connect it to the USB port and try again." << std::endl;
        Finish(NoneFound);
    }
}

void CInstrumentList::Finish(int exitCode)
{
    m_finished = true;
    m_waitTimer.Stop();
    m_quit(exitCode);
}

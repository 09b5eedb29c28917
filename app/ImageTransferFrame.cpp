#include "app/ImageTransferFrame.h"

#include "app/EmbeddedFiles.h"
#include "app/Product.h"
#include "app/TextWrap.h"
#include "app/UserTexts.h"
#include "app/WorkingObjects.h"
#include "engine/NextStep.h"
#include "external/log/DiagnosticLog.h"
#include "external/log/wx/LoggedDialog.h"
#include "external/orvel/usb/Events.h"
#include "external/orvel/usb/PortEvents.h"

#include <algorithm>
#include <memory>
#include <span>
#include <utility>
#include <wx/button.h>
#include <wx/filesys.h>
#include <wx/fs_mem.h>
#include <wx/gauge.h>
#include <wx/icon.h>
#include <wx/image.h>
#include <wx/msgdlg.h>
#include <wx/mstream.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/xrc/xmlres.h>

// The layout's panel class; the layout names it, so it must be known to the toolkit by name.
class myXRCPanel : public wxPanel
{
    wxDECLARE_DYNAMIC_CLASS(myXRCPanel);
};

wxIMPLEMENT_DYNAMIC_CLASS(myXRCPanel, wxPanel);

namespace
{

const char* const LayoutFile = "XRC_resource/gui$._gui.xrc";

// Lines the status line holds from the start: most texts, failures with their advice included,
// fit without the window changing its size.
constexpr int ReservedStatusLines = 3;
// The layout names the logo's files, one per scale.
const std::pair<const char*, std::span<const std::uint8_t> (*)()> LogoFiles[] = {
    {"XRC_resource/gui$logo.png", EmbeddedLogo},
    {"XRC_resource/gui$logo-150.png", EmbeddedLogo150},
    {"XRC_resource/gui$logo-200.png", EmbeddedLogo200}};

// A failure's text: the status line's white turned to a light yellow, which stays as easy to read
// on the panel's red.
wxColour FailureColour()
{
    return wxColour(0xFF, 0xE0, 0x66);
}

bool MemoryFileExists(const wxString& name)
{
    wxFileSystem fileSystem;
    std::unique_ptr<wxFSFile> file(fileSystem.OpenFile("memory:" + name));
    return file != nullptr;
}

void EnsureMemoryFileSystem()
{
    const wxString probe = "XRC_resource/dummy_file";
    wxMemoryFSHandler::AddFile(probe, wxString("dummy one"));
    const bool present = MemoryFileExists(probe);
    wxMemoryFSHandler::RemoveFile(probe);
    if (!present)
    {
        wxFileSystem::AddHandler(new wxMemoryFSHandler);
    }
}

// Registers the embedded layout and logo once per process and loads the layout.
void InitXmlResource()
{
    EnsureMemoryFileSystem();
    if (MemoryFileExists(LayoutFile))
    {
        return;
    }
    for (const auto& [file, bytes] : LogoFiles)
    {
        const auto logo = bytes();
        wxMemoryFSHandler::AddFileWithMimeType(file, logo.data(), logo.size(), "image/png");
    }
    const auto layout = EmbeddedLayout();
    wxMemoryFSHandler::AddFileWithMimeType(LayoutFile, layout.data(), layout.size(), "text/xml");
    wxXmlResource::Get()->Load(wxString("memory:") + LayoutFile);
}

// A failure begins with "ERROR: " or ends with what to do next, which the engines add to every
// failure, whatever its wording.
bool IsFailure(const wxString& text)
{
    return text.StartsWith("ERROR: ") || text.EndsWith(RetryHint(true)) || text.EndsWith(RetryHint(false));
}

wxString WithLogHint(const wxString& failure)
{
    return wxString::FromUTF8(Frelk::Log::WithLogHint(failure.utf8_string()));
}

} // namespace

// clang-format off
wxBEGIN_EVENT_TABLE(CImageTransferFrame, wxDialog)
    EVT_BUTTON(XRCID("ID_UPDATE_BUTTON"), CImageTransferFrame::OnUpdateButton)
    EVT_CLOSE(CImageTransferFrame::OnCloseWindow)
    EVT_TIMER(CImageTransferFrame::StartupTimerId, CImageTransferFrame::OnStartupTimer)
    EVT_ORVEL_USB(Orvel::USB::USBEVT_DEVICE_ERROR, CImageTransferFrame::OnDeviceError)
    EVT_ORVEL_PORT_EX(Orvel::Port::PORTEVT_ACCESS_DENIED, CImageTransferFrame::OnPortAccessDenied)
wxEND_EVENT_TABLE();
// clang-format on

CImageTransferFrame::CImageTransferFrame(const wxString& title, const wxPoint& position, const wxSize& size,
                                         const CProgramSetup& setup, IDoneSink* done)
    : wxDialog(nullptr, wxID_ANY, title, position, size, wxDEFAULT_DIALOG_STYLE, "dialog"),
      m_startupTimer(this, StartupTimerId), m_installPrompt(*this)
{
    BuildWindow();
    CreateWorkingObjects(setup, done);
    m_startupTimer.StartOnce(static_cast<int>(setup.DriverCheckDelay.count()));
}

// The engine unregisters from the port and the port from the factory: the working objects go
// before anything else of the window.
CImageTransferFrame::~CImageTransferFrame()
{
    m_driverCheck.reset();
    m_workingObjects.reset();
}

void CImageTransferFrame::CreateWorkingObjects(const CProgramSetup& setup, IDoneSink* done)
{
    m_workingObjects = std::make_unique<CWorkingObjects>(setup.WorkingObjects, *this, *this, done);
    m_engine = m_workingObjects.get();
    m_workingObjects->CreateUsbObjects();
    m_workingObjects->CreateEngine();
    m_driverCheck = MakeDriverCheck(setup, m_installPrompt, *m_workingObjects);
}

void CImageTransferFrame::BuildWindow()
{
    InitXmlResource();
    wxPanel* panel = wxXmlResource::Get()->LoadPanel(this, "ID_PANEL");
    LookUpControls(panel);
    ReserveStatusLines();
    WidenPercentColumn();
    m_button->Disable();
    m_buildText->SetLabel(wxString::Format("b%d", BuildNumber));

    auto* sizer = new wxBoxSizer(wxHORIZONTAL);
    sizer->Add(panel, 1, wxEXPAND | wxALL, 0);
    SetSizerAndFit(sizer);
    SetWindowIcon();
}

void CImageTransferFrame::LookUpControls(wxWindow* panel)
{
    m_osText = XRCCTRL(*panel, "ID_OS_STATIC_TEXT", wxStaticText);
    m_statusText = XRCCTRL(*panel, "ID_STATIC_TEXT", wxStaticText);
    m_failureIcon = XRCCTRL(*panel, "ID_FAILURE_ICON", wxStaticBitmap);
    m_button = XRCCTRL(*panel, "ID_UPDATE_BUTTON", wxButton);
    m_gauge = XRCCTRL(*panel, "ID_PROGRESS_BAR", wxGauge);
    m_percentText = XRCCTRL(*panel, "ID_PROGRESS_TEXT", wxStaticText);
    m_buildText = XRCCTRL(*panel, "ID_APP_BUILD_STATIC_TEXT", wxStaticText);
}

// The layout gives the status line its width; its height grows with the text it shows.
void CImageTransferFrame::ReserveStatusLines()
{
    if (m_statusText == nullptr)
    {
        return;
    }
    m_statusWidth = m_statusText->GetSize().x;
    m_statusColour = m_statusText->GetForegroundColour();
    m_statusText->SetMinSize(wxSize(m_statusWidth, m_statusText->GetCharHeight() * ReservedStatusLines));
    WrapStatusLine();
}

// The percentage beside the gauge is never cut off, whatever the font: its column, and the empty
// one that keeps the gauge in the middle, are at least as wide as "100%".
void CImageTransferFrame::WidenPercentColumn()
{
    const int width = std::max(m_percentText->GetSize().x, m_percentText->GetTextExtent("100%").x);
    m_percentText->SetMinSize(wxSize(width, -1));
    m_gauge->GetContainingSizer()->GetItem(std::size_t{0})->AssignSpacer(wxSize(width, 1));
}

// Wraps the text at the line's width (a long path at its separators, so that it stays whole) and
// makes the window taller when the text needs more lines than the line has; it never shrinks, so
// the window does not jump between texts.
void CImageTransferFrame::WrapStatusLine()
{
    const auto measure = [this](std::string_view piece)
    { return m_statusText->GetTextExtent(wxString::FromUTF8(piece.data(), piece.size())).x; };
    m_statusText->SetLabel(
        wxString::FromUTF8(WrapToWidth(m_statusText->GetLabel().utf8_string(), m_statusWidth, measure)));
    m_statusText->InvalidateBestSize();
    const int needed = m_statusText->GetBestSize().y;
    if (needed > m_statusText->GetMinSize().y)
    {
        m_statusText->SetMinSize(wxSize(m_statusWidth, needed));
        Layout();
        Fit();
    }
}

void CImageTransferFrame::SetWindowIcon()
{
    const auto bytes = EmbeddedIcon();
    wxMemoryInputStream stream(bytes.data(), bytes.size());
    wxIcon icon;
    icon.CopyFromBitmap(wxBitmap(wxImage(stream, wxBITMAP_TYPE_PNG)));
    SetIcon(icon);
}

void CImageTransferFrame::ShowDone()
{
    m_updateSession.End();
    m_button->SetLabel("Done");
    m_done = true;
    m_button->Enable();
}

void CImageTransferFrame::SetProgress(int percent)
{
    m_gauge->SetValue(percent);
    m_percentText->SetLabel(wxString::Format("%d%%", percent));
}

void CImageTransferFrame::ShowMessage(const wxString& text)
{
    m_updateSession.Observe(text.utf8_string());
    SetStatus(WithUnplugWarning(text));
}

// A failure names the log with its details on a line of its own.
void CImageTransferFrame::SetStatus(const wxString& text)
{
    const bool failure = IsFailure(text);
    ShowStatusLine(failure ? WithLogHint(text) : text, failure);
}

void CImageTransferFrame::ShowStatusLine(const wxString& text, bool failure)
{
    m_status = text;
    m_statusIsFailure = failure;
    DrawStatusLine(text, failure);
}

// A failure is told apart at a glance: another colour, and the warning sign beside it.
void CImageTransferFrame::DrawStatusLine(const wxString& text, bool failure)
{
    Frelk::Log::LogShown(Frelk::Log::EShown::Text, text.utf8_string());
    if (m_statusText != nullptr)
    {
        m_statusText->SetForegroundColour(failure ? FailureColour() : m_statusColour);
        m_failureIcon->Show(failure);
        m_statusText->SetLabel(text);
        WrapStatusLine();
    }
}

void CImageTransferFrame::SetOsVersionText(const wxString& text)
{
    m_carriedOs = text;
    if (m_osText != nullptr)
    {
        m_osText->SetLabel(text);
    }
}

// Leaving the Done state relabels the button "Send": another click sends the image again. The
// engine allows an update before it shows the instrument's version; the offer goes after that.
void CImageTransferFrame::EnableUpdate(bool enable)
{
    if (m_done && !enable)
    {
        m_done = false;
        m_button->SetLabel("Send");
    }
    m_button->Enable(enable);
    if (enable)
    {
        CallAfter([this] { ShowUpdateOffer(); });
    }
}

// Under the instrument's version: what the button does and not to unplug the instrument then, or
// that it already runs the carried OS or a newer one (the button then asks first).
void CImageTransferFrame::ShowUpdateOffer()
{
    if (m_done || m_statusIsFailure || m_engine == nullptr || !m_button->IsEnabled())
    {
        return;
    }
    wxString offer = m_engine->AlreadyCurrentText();
    if (offer.empty())
    {
        offer = wxString::Format("Press %s to install %s. ", m_button->GetLabel(), m_carriedOs) +
                UnplugWarningText();
    }
    DrawStatusLine(m_status + "\n" + offer, false);
}

void CImageTransferFrame::SetDetails(const wxString&) {}

void CImageTransferFrame::OnUpdateButton(wxCommandEvent&)
{
    Frelk::Log::LogShown(Frelk::Log::EShown::Answer, m_button->GetLabel().utf8_string() + " (button)");
    if (m_done)
    {
        Destroy();
        return;
    }
    if (!ConfirmUpdate())
    {
        return;
    }
    m_button->Disable();
    if (m_engine != nullptr)
    {
        m_updateSession.Start(*m_engine);
    }
}

void CImageTransferFrame::OnCloseWindow(wxCloseEvent& event)
{
    Frelk::Log::LogShown(Frelk::Log::EShown::Answer, "close the window");
    const bool busy = m_engine != nullptr && m_engine->IsBusy();
    if (busy && !ConfirmQuitDuringUpdate() && event.CanVeto())
    {
        event.Veto();
        return;
    }
    Destroy();
}

// An instrument that already runs the carried OS or a newer one is updated only when the user
// says so; No leaves everything as it is.
bool CImageTransferFrame::ConfirmUpdate()
{
    const wxString alreadyCurrent = m_engine != nullptr ? m_engine->AlreadyCurrentText() : wxString();
    if (alreadyCurrent.empty())
    {
        return true;
    }
    wxGenericMessageDialog question(this, alreadyCurrent + "\n\n" + UpdateQuestionText(m_carriedOs, true),
                                    ApplicationTitle(), wxYES_NO | wxNO_DEFAULT | wxICON_QUESTION);
    return Frelk::Log::ShowModalLogged(question) == wxID_YES;
}

// The message boxes are the toolkit's own, not the system's: a request to end the program can
// close them while they wait (the application's EndProgram).
bool CImageTransferFrame::ConfirmQuitDuringUpdate()
{
    wxGenericMessageDialog question(this, BusyQuestionText, BusyQuestionCaption, wxYES_NO);
    return Frelk::Log::ShowModalLogged(question) == wxID_YES;
}

void CImageTransferFrame::OnStartupTimer(wxTimerEvent&)
{
    if (m_driverCheck)
    {
        m_driverCheck->OnDriverCheckTimer();
    }
}

// Every device error is a failure, however it is worded.
void CImageTransferFrame::OnDeviceError(Orvel::USB::CEvent& event)
{
    const wxString text = DeviceErrorText(event.GetSlot(), event.GetText());
    m_updateSession.Observe(text.utf8_string());
    ShowStatusLine(WithLogHint(text), true);
}

void CImageTransferFrame::OnPortAccessDenied(Orvel::Port::CPortUSBEventEx&)
{
    wxGenericMessageDialog box(this, WithLogHint(AccessDeniedMessage()), AccessDeniedCaption(),
                               wxOK | wxICON_EXCLAMATION);
    Frelk::Log::ShowModalLogged(box);
}

#include "app/ImageTransferFrame.h"

#include "app/EmbeddedFiles.h"
#include "app/Product.h"
#include "app/TextWrap.h"
#include "app/UserTexts.h"
#include "app/WorkingObjects.h"
#include "engine/NextStep.h"
#include "external/log/DiagnosticLog.h"
#include "external/orvel/usb/Events.h"
#include "external/orvel/usb/PortEvents.h"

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
    m_button = XRCCTRL(*panel, "ID_UPDATE_BUTTON", wxButton);
    m_gauge = XRCCTRL(*panel, "ID_PROGRESS_BAR", wxGauge);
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
    m_statusText->SetMinSize(wxSize(m_statusWidth, m_statusText->GetCharHeight() * ReservedStatusLines));
    WrapStatusLine();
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
}

void CImageTransferFrame::ShowMessage(const wxString& text)
{
    m_updateSession.Observe(text.utf8_string());
    SetStatus(text);
}

// A failure names the log with its details on a line of its own.
void CImageTransferFrame::SetStatus(const wxString& text)
{
    ShowStatusLine(IsFailure(text) ? WithLogHint(text) : text);
}

void CImageTransferFrame::ShowStatusLine(const wxString& text)
{
    if (m_statusText != nullptr)
    {
        m_statusText->SetLabel(text);
        WrapStatusLine();
    }
}

void CImageTransferFrame::SetOsVersionText(const wxString& text)
{
    if (m_osText != nullptr)
    {
        m_osText->SetLabel(text);
    }
}

// Leaving the Done state relabels the button "Send": another click sends the image again.
void CImageTransferFrame::EnableUpdate(bool enable)
{
    if (m_done && !enable)
    {
        m_done = false;
        m_button->SetLabel("Send");
    }
    m_button->Enable(enable);
}

void CImageTransferFrame::SetDetails(const wxString&) {}

void CImageTransferFrame::OnUpdateButton(wxCommandEvent&)
{
    if (m_done)
    {
        Destroy();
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
    const bool busy = m_engine != nullptr && m_engine->IsBusy();
    if (busy && !ConfirmQuitDuringUpdate() && event.CanVeto())
    {
        event.Veto();
        return;
    }
    Destroy();
}

bool CImageTransferFrame::ConfirmQuitDuringUpdate()
{
    wxMessageDialog question(this, BusyQuestionText, BusyQuestionCaption, wxYES_NO);
    return question.ShowModal() == wxID_YES;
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
    ShowStatusLine(WithLogHint(text));
}

void CImageTransferFrame::OnPortAccessDenied(Orvel::Port::CPortUSBEventEx&)
{
    wxMessageDialog box(this, WithLogHint(AccessDeniedMessage()), AccessDeniedCaption(),
                        wxOK | wxICON_EXCLAMATION);
    box.ShowModal();
}

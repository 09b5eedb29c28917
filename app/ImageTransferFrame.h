// The program's only window: logo, version line of the carried OS, progress gauge, status line,
// the Update button and the build label. It owns the working objects (USB device factory, USB
// port, update engine) and the driver check that its start-up timer runs, and shows what the
// engines report through IProgress. Update asks first when the instrument already runs the carried
// OS or a newer one. Everything here runs on the GUI thread.
#pragma once

#include "app/ProgramSetup.h"
#include "app/UpdateSession.h"
#include "engine/IProgress.h"
#include "external/drivertools/wx/WxInstallPrompt.h"

#include <memory>
#include <wx/dialog.h>
#include <wx/timer.h>

class CWorkingObjects;
class IDoneSink;
class IUpdateControl;
class wxButton;
class wxGauge;
class wxStaticBitmap;
class wxStaticText;

namespace Orvel::Port
{
class CPortUSBEventEx;
}
namespace Orvel::USB
{
class CEvent;
}

class CImageTransferFrame : public wxDialog, public IProgress
{
public:
    static constexpr int StartupTimerId = 0;

    // Builds the window, then the working objects, and starts the start-up timer. done is told
    // by the engine after a confirmed update (the application) and must outlive the window.
    CImageTransferFrame(const wxString& title, const wxPoint& position, const wxSize& size,
                        const CProgramSetup& setup, IDoneSink* done);
    ~CImageTransferFrame() override;

    // What the Update button and the close request ask: the window's own working objects unless
    // a test puts a stand-in here (null detaches it); a stand-in must outlive its use.
    void AttachUpdateControl(IUpdateControl* control) { m_engine = control; }

    // A confirmed update: the button becomes "Done" and a click ends the program.
    void ShowDone();

    // The update that the Update button started, if one runs.
    CUpdateSession& UpdateSession() { return m_updateSession; }

    void SetProgress(int percent) override;
    void ShowMessage(const wxString& text) override;
    void SetStatus(const wxString& text) override;
    void SetOsVersionText(const wxString& text) override;
    void EnableUpdate(bool enable) override;
    void SetDetails(const wxString& text) override;

private:
    void BuildWindow();
    void LookUpControls(wxWindow* panel);
    void SetWindowIcon();
    void ReserveStatusLines();
    void WidenPercentColumn();
    void WrapStatusLine();
    void ShowStatusLine(const wxString& text, bool failure);
    void DrawStatusLine(const wxString& text, bool failure);
    void ShowUpdateOffer();
    void CreateWorkingObjects(const CProgramSetup& setup, IDoneSink* done);
    bool ConfirmUpdate();
    bool ConfirmQuitDuringUpdate();

    void OnUpdateButton(wxCommandEvent& event);
    void OnCloseWindow(wxCloseEvent& event);
    void OnStartupTimer(wxTimerEvent& event);
    void OnDeviceError(Orvel::USB::CEvent& event);
    void OnPortAccessDenied(Orvel::Port::CPortUSBEventEx& event);

    wxStaticText* m_statusText = nullptr;
    int m_statusWidth = 0;
    // The status line as last set, without the offer and before wrapping, and whether it tells of
    // a failure.
    wxString m_status;
    bool m_statusIsFailure = false;
    wxColour m_statusColour;
    // Shown beside the status line while it tells of a failure.
    wxStaticBitmap* m_failureIcon = nullptr;
    // Absent where the layout has no version line for the platform.
    wxStaticText* m_osText = nullptr;
    wxStaticText* m_buildText = nullptr;
    wxGauge* m_gauge = nullptr;
    wxStaticText* m_percentText = nullptr;
    // The carried OS as the version line shows it.
    wxString m_carriedOs;
    wxButton* m_button = nullptr;
    bool m_done = false;
    std::unique_ptr<CWorkingObjects> m_workingObjects;
    IUpdateControl* m_engine = nullptr;
    wxTimer m_startupTimer;
    DriverTools::CWxInstallPrompt m_installPrompt;
    // Null when this run has no driver check.
    std::unique_ptr<DriverTools::CSystemDriverCheck> m_driverCheck;
    CUpdateSession m_updateSession;

    wxDECLARE_EVENT_TABLE();
};

// The program's only window: logo, version line of the carried OS, progress gauge, status line,
// the Update button and the build label. It shows what the engines report through IProgress.
// Everything here runs on the GUI thread.
#pragma once

#include "app/platform/SleepInhibitor.h"
#include "engine/IProgress.h"

#include <cstdint>
#include <wx/dialog.h>

class IUpdateControl;
class wxButton;
class wxGauge;
class wxStaticText;

class CImageTransferFrame : public wxDialog, public IProgress
{
public:
    CImageTransferFrame(const wxString& title, const wxPoint& position, const wxSize& size);

    // Not owned; it must outlive the window or be detached with null first.
    void AttachUpdateControl(IUpdateControl* control) { m_engine = control; }

    // A confirmed update: the button becomes "Done" and a click ends the program.
    void ShowDone();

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
    void AllowSystemSleep(bool allow);
    bool ConfirmQuitDuringUpdate();

    void OnUpdateButton(wxCommandEvent& event);
    void OnCloseWindow(wxCloseEvent& event);

    wxStaticText* m_statusText = nullptr;
    // Absent where the layout has no version line for the platform.
    wxStaticText* m_osText = nullptr;
    wxStaticText* m_buildText = nullptr;
    wxGauge* m_gauge = nullptr;
    wxButton* m_button = nullptr;
    bool m_done = false;
    IUpdateControl* m_engine = nullptr;
    std::int32_t m_imageSize = 0;
    const std::uint8_t* m_imageData = nullptr;
    CSleepInhibitor m_sleepInhibitor;

    wxDECLARE_EVENT_TABLE();
};

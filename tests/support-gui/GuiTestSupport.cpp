/*
 * Runs googletest tests inside a wx application on this thread, with an active event loop for the
 * whole run. wx assertions and logged warnings or errors are turned into test failures. Helpers
 * pump that loop until a condition holds or a time passes, click with the simulated mouse, save
 * screenshots, and record modal dialogs while giving each one a fixed answer.
 */
#include "tests/support-gui/GuiTestSupport.h"

#include "tests/support-gui/platform/ScreenCapture.h"
#include "tests/support-gui/platform/ToolkitSetup.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <wx/apptrait.h>
#include <wx/evtloop.h>
#include <wx/filename.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/uiaction.h>
#include <wx/window.h>

namespace FrelkTest
{

namespace
{

void FailOnAssert(const wxString& file, int line, const wxString& function, const wxString& condition,
                  const wxString& message)
{
    // Reported at the assertion's file and line; the test goes on running.
    ADD_FAILURE_AT(file.utf8_str(), line)
        << "wx assertion in " << function << ": " << condition << " " << message;
}

// Errors and warnings that the program logs would pop up as message boxes for a user.
class CFailOnErrorLog : public wxLog
{
protected:
    void DoLogRecord(wxLogLevel level, const wxString& message, const wxLogRecordInfo&) override
    {
        // Lower wx log levels are more severe, so this catches fatal errors, errors and warnings,
        // and ignores info and debug messages.
        if (level <= wxLOG_Warning)
        {
            ADD_FAILURE() << "logged: " << message;
        }
    }
};

int RunTestsInEventLoop()
{
    wxSetAssertHandler(FailOnAssert);
    // SetActiveTarget returns the previous target, which is deleted here.
    delete wxLog::SetActiveTarget(new CFailOnErrorLog);
    // The loop stays active through RUN_ALL_TESTS, so PumpUntil always finds one.
    std::unique_ptr<wxEventLoopBase> loop(wxAppConsole::GetInstance()->GetTraits()->CreateEventLoop());
    wxEventLoopActivator activate(loop.get());
    return RUN_ALL_TESTS();
}

} // namespace

int RunWxTests(int argc, char** argv, wxAppInitializerFunction create)
{
    // Runs first, so googletest removes its own flags from argc and argv before wx sees them.
    testing::InitGoogleTest(&argc, argv);
    PrepareToolkitEnvironment();
    wxApp::SetInitializerFunction(create);
    if (!wxEntryStart(argc, argv))
    {
        return EXIT_FAILURE;
    }
    int result = EXIT_FAILURE;
    // OnExit runs only after a successful OnInit; cleanup runs in every case.
    if (wxAppConsole::GetInstance()->CallOnInit())
    {
        result = RunTestsInEventLoop();
        wxAppConsole::GetInstance()->OnExit();
    }
    wxEntryCleanup();
    return result;
}

bool PumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The condition is checked before the deadline, so a condition that is already true returns at
    // once, and one that turns true on the last round still counts.
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
        {
            return false;
        }
        wxEventLoopBase* loop = wxEventLoopBase::GetActive();
        // Waits at most 10 ms for an event, then handles pending and idle events too.
        loop->DispatchTimeout(10);
        wxAppConsole::GetInstance()->ProcessPendingEvents();
        wxAppConsole::GetInstance()->ProcessIdle();
    }
    return true;
}

void PumpFor(std::chrono::milliseconds duration)
{
    const auto end = std::chrono::steady_clock::now() + duration;
    // The limit is twice the duration, so the time condition ends the wait rather than the limit.
    PumpUntil([end] { return std::chrono::steady_clock::now() >= end; }, duration * 2);
}

void ClickWithMouse(wxWindow* window)
{
    const wxRect rect = window->GetScreenRect();
    wxUIActionSimulator simulator;
    simulator.MouseMove(rect.x + rect.width / 2, rect.y + rect.height / 2);
    // The pause between moving and clicking lets the window handle the mouse arriving.
    PumpFor(std::chrono::milliseconds(50));
    simulator.MouseClick();
    PumpFor(std::chrono::milliseconds(100));
}

wxString SaveScreenshot(wxWindow* window, const wxString& fileName)
{
    const char* folder = std::getenv("FRELK_ARTIFACTS_DIR");
    // Falls back to "artifacts" under the working directory when the variable is unset.
    wxFileName path(folder != nullptr ? folder : "artifacts", fileName);
    if (!path.Mkdir(wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL))
    {
        // When the folder cannot be made, the result is an empty string.
        return wxString();
    }
    if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr)
    {
        // The PNG handler is added only once per process.
        wxImage::AddHandler(new wxPNGHandler);
    }
    const wxImage image = CaptureScreenArea(window->GetScreenRect());
    return image.IsOk() && image.SaveFile(path.GetFullPath(), wxBITMAP_TYPE_PNG) ? path.GetFullPath()
                                                                                 : wxString();
}

CModalAnswerer::CModalAnswerer(int answer) : m_answer(answer)
{
    Register();
}

int CModalAnswerer::Enter(wxDialog* dialog)
{
    CQuestion question;
    // For a message box, the message, caption and style are kept; for any other dialog, only its
    // title. Every dialog gets the same answer.
    if (auto* box = dynamic_cast<wxMessageDialogBase*>(dialog))
    {
        question = {box->GetMessage(), box->GetCaption(), box->GetMessageDialogStyle()};
    }
    else
    {
        question.Caption = dialog->GetTitle();
    }
    m_questions.push_back(question);
    return m_answer;
}

} // namespace FrelkTest

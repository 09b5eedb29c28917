// Helpers for tests that need the toolkit: start-up around GoogleTest, running the event loop for
// a while, answering modal dialogs, clicking with the real input path and screenshots.
#pragma once

#include <chrono>
#include <functional>
#include <vector>
#include <wx/app.h>
#include <wx/modalhook.h>
#include <wx/string.h>

class wxWindow;

namespace FrelkTest
{

// Starts the toolkit with the application object that create makes, runs every test on this
// (the GUI) thread inside an active event loop, and shuts the toolkit down again. Toolkit
// assertions and logged errors or warnings fail the running test.
int RunWxTests(int argc, char** argv, wxAppInitializerFunction create);

// Handles pending events until condition holds or limit has passed; returns the condition.
bool PumpUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds limit = std::chrono::milliseconds(5000));
// Handles events for the given time, for checks that something does not happen.
void PumpFor(std::chrono::milliseconds duration);

// Moves the pointer to the middle of the window and clicks the left button through the
// toolkit's input simulator, then handles the resulting events.
void ClickWithMouse(wxWindow* window);

// Writes the window's on-screen pixels (read back from the X server) as a PNG into the artifacts folder
// (FRELK_ARTIFACTS_DIR, default "artifacts"); returns the path, or empty on failure.
wxString SaveScreenshot(wxWindow* window, const wxString& fileName);

// Answers every modal dialog shown while it exists with the given button id instead of
// showing it, and records what was asked.
class CModalAnswerer : public wxModalDialogHook
{
public:
    struct CQuestion
    {
        wxString Message;
        wxString Caption;
        long Style = 0;
    };

    explicit CModalAnswerer(int answer);

    const std::vector<CQuestion>& Questions() const { return m_questions; }

protected:
    int Enter(wxDialog* dialog) override;

private:
    int m_answer;
    std::vector<CQuestion> m_questions;
};

} // namespace FrelkTest

// The driver check's question as the user sees it: a Yes/No information box over the main
// window, captioned with the window's title, and the answer it gives back.
#include "external/drivertools/wx/WxInstallPrompt.h"

#include "external/drivertools/include/DriverCheck.h"
#include "tests/support-gui/GuiTestSupport.h"

#include <gtest/gtest.h>
#include <wx/dialog.h>
#include <wx/msgdlg.h>

namespace
{

// Remembers the parent of each modal dialog and leaves the answer to the next hook.
class CParentRecorder final : public wxModalDialogHook
{
public:
    CParentRecorder() { Register(); }
    ~CParentRecorder() override { Unregister(); }

    std::vector<wxWindow*> Parents;

protected:
    int Enter(wxDialog* dialog) override
    {
        Parents.push_back(dialog->GetParent());
        return wxID_NONE;
    }
    void Exit(wxDialog*) override {}
};

class WxInstallPromptTest : public testing::TestWithParam<int>
{
protected:
    WxInstallPromptTest() : m_window(new wxDialog(nullptr, wxID_ANY, "Frelk Solen 3 OS Update"))
    {
        // A hidden window cannot be the parent of a modal dialog.
        m_window->Show();
    }
    ~WxInstallPromptTest() override { m_window->Destroy(); }

    wxDialog* m_window;
};

TEST_P(WxInstallPromptTest, AsksOverTheWindowAndReportsYesOnly)
{
    FrelkTest::CModalAnswerer answerer(GetParam());
    CParentRecorder parents;
    DriverTools::CWxInstallPrompt prompt(*m_window);

    const bool yes = prompt.AskToInstall(DriverTools::InstallPromptMessage);

    EXPECT_EQ(yes, GetParam() == wxID_YES);
    ASSERT_EQ(answerer.Questions().size(), 1u);
    const auto& question = answerer.Questions()[0];
    EXPECT_EQ(question.Message, "It is recommended that you install the latest version of the Ostrel USB "
                                "Driver.\n\nDo you want to start the installation now?");
    EXPECT_EQ(question.Caption, "Frelk Solen 3 OS Update");
    EXPECT_EQ(parents.Parents, std::vector<wxWindow*>{m_window});
    EXPECT_EQ(question.Style & (wxYES_NO | wxOK | wxCANCEL | wxICON_MASK), wxYES_NO | wxICON_INFORMATION);
}

INSTANTIATE_TEST_SUITE_P(Answers, WxInstallPromptTest, testing::Values(wxID_YES, wxID_NO, wxID_CANCEL));

} // namespace

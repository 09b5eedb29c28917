/*
 * Checks startup and shutdown of one running wx application that main creates with the instant
 * emulation profile. Tests reach that instance through App and its top window through MainWindow,
 * so they share its state. The Shutdown test is declared last because it calls OnExit, which
 * removes the configuration object that NamesTheProgramInTheToolkit expects. The reboot-wait test
 * builds separate CProgramEnvironment objects and does not touch the running application.
 */
#include "app/ImageTransferApp.h"
#include "app/ImageTransferFrame.h"
#include "app/ProgramEnvironment.h"
#include "resources/CarriedImage.h"
#include "tests/support-gui/GuiTestSupport.h"

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/config.h>
#include <wx/image.h>
#include <wx/xrc/xmlres.h>

namespace
{

CImageTransferApp& App()
{
    // A dynamic_cast on a reference throws std::bad_cast, rather than yielding null, if the
    // running application is of another type.
    return dynamic_cast<CImageTransferApp&>(*wxAppConsole::GetInstance());
}

CImageTransferFrame* MainWindow()
{
    // Null when there is no top window or it is not a CImageTransferFrame; callers assert on it.
    return dynamic_cast<CImageTransferFrame*>(App().GetTopWindow());
}

TEST(Startup, NamesTheProgramInTheToolkit)
{
    EXPECT_EQ(App().GetVendorName(), "Ostrel");
    EXPECT_EQ(App().GetAppName(), "Frelk Solen 3 OS Update");
    // Get(false) returns the current configuration object without creating one, so a non-null
    // result shows that startup installed it.
    EXPECT_NE(wxConfigBase::Get(false), nullptr);
}

// Only a console run that answers yes by itself, which nobody watches, stops waiting for an
// instrument that does not come back from a reboot; the window and a questioning console wait on.
TEST(Startup, OnlyAnUnattendedConsoleRunGivesUpOnAnAbsentInstrument)
{
    const struct
    {
        EFrontEnd FrontEnd;
        bool AssumeYes;
        bool GivesUp;
    } cases[] = {{EFrontEnd::Window, false, false},
                 {EFrontEnd::Console, false, false},
                 {EFrontEnd::Console, true, true}};
    for (const auto& test : cases)
    {
        SCOPED_TRACE(testing::Message()
                     << "console " << (test.FrontEnd == EFrontEnd::Console) << " yes " << test.AssumeYes);
        CProgramOptions options;
        options.FrontEnd = test.FrontEnd;
        options.AssumeYes = test.AssumeYes;
        options.EmulationProfile = "instant";
        // Each case builds its own environment from its options, apart from the running
        // application.
        const CProgramEnvironment environment(options, CarriedContainer());
        const CRebootWaits& waits = environment.Setup().WorkingObjects.RebootWaits;
        // Only Console with AssumeYes sets GiveUpAfter, to 120 s. The 20 s hint delay is the same
        // in all three cases.
        EXPECT_EQ(waits.GiveUpAfter.has_value(), test.GivesUp);
        if (test.GivesUp)
        {
            EXPECT_EQ(*waits.GiveUpAfter, std::chrono::seconds(120));
        }
        EXPECT_EQ(waits.HintAfter, std::chrono::seconds(20));
    }
}

TEST(Startup, InstallsTheFourImageHandlers)
{
    const struct
    {
        const char* Name;
        const char* Extension;
        const char* MimeType;
    } handlers[] = {{"XPM file", "xpm", "image/xpm"},
                    {"PNG file", "png", "image/png"},
                    {"JPEG file", "jpg", "image/jpeg"},
                    {"GIF file", "gif", "image/gif"}};
    for (const auto& expected : handlers)
    {
        // FindHandler by name returns null for a handler that was never added.
        wxImageHandler* handler = wxImage::FindHandler(expected.Name);
        ASSERT_NE(handler, nullptr) << expected.Name;
        EXPECT_EQ(handler->GetExtension(), expected.Extension);
        EXPECT_EQ(handler->GetMimeType(), expected.MimeType);
    }
}

TEST(Startup, ShowsTheMainWindowAsTopWindow)
{
    CImageTransferFrame* window = MainWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->GetTitle(), "Frelk Solen 3 OS Update");
    EXPECT_EQ(window->GetName(), "dialog");
    // The window appears on screen only after the windowing system processes it, so events are
    // pumped until it does.
    EXPECT_TRUE(FrelkTest::PumpUntil([window] { return window->IsShownOnScreen(); }));
    EXPECT_FALSE(window->IsModal());
}

// The update engine reports a confirmed update to the application through IDoneSink.
TEST(Startup, ShowDoneReachesTheMainWindow)
{
    auto* button = dynamic_cast<wxButton*>(MainWindow()->FindWindow(XRCID("ID_UPDATE_BUTTON")));
    ASSERT_NE(button, nullptr);
    // The application is called through its IDoneSink interface, as the update engine calls it.
    IDoneSink& sink = App();

    sink.ShowDone();

    EXPECT_EQ(button->GetLabel(), "Done");
    EXPECT_TRUE(button->IsEnabled());
}

TEST(Shutdown, ExitStepDeletesTheConfigurationObject)
{
    ASSERT_NE(wxConfigBase::Get(false), nullptr);

    // OnExit is called directly without ending the event loop, so only its cleanup step is
    // checked.
    App().OnExit();

    EXPECT_EQ(wxConfigBase::Get(false), nullptr);
}

} // namespace

int main(int argc, char** argv)
{
    // The factory gives RunWxTests an application built with the instant emulation profile and
    // CarriedContainer(), which every test in this file then shares.
    return FrelkTest::RunWxTests(argc, argv,
                                 []() -> wxAppConsole*
                                 {
                                     CProgramOptions options;
                                     options.EmulationProfile = "instant";
                                     return new CImageTransferApp(options, CarriedContainer());
                                 });
}

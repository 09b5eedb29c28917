// The whole program with its window, in process: the application object as main starts it with
// --emulate=instant, the emulated Frelk Solen 3 plugged in a second after start, and one update
// from the first status to the click on Done, with screenshots before, during and after it.
#include "app/Emulation.h"
#include "app/ImageTransferApp.h"
#include "app/ImageTransferFrame.h"
#include "resources/CarriedImage.h"
#include "tests/program/WindowTestSupport.h"
#include "tests/support-gui/GuiTestSupport.h"

#include <gtest/gtest.h>
#include <memory>
#include <wx/button.h>
#include <wx/gauge.h>
#include <wx/image.h>
#include <wx/stattext.h>
#include <wx/weakref.h>
#include <wx/xrc/xmlres.h>

namespace
{

using namespace std::chrono_literals;
using FrelkTest::PumpUntil;

const std::string UnplugWarning = "Do not unplug the Frelk Solen 3 until the update is complete.";
// The status once the instrument has been read: its OS, what the button does, and the warning.
const std::string ReadyText = "Your current OS is v0.98. Press Update to install v1.00. " + UnplugWarning;

CImageTransferApp& App()
{
    return dynamic_cast<CImageTransferApp&>(*wxAppConsole::GetInstance());
}

// Pixels of the screenshot inside the control's rectangle that differ between two screenshots.
int ChangedPixels(const wxImage& before, const wxImage& after, const wxRect& area)
{
    int count = 0;
    for (int y = area.y; y < area.GetBottom(); ++y)
    {
        for (int x = area.x; x < area.GetRight(); ++x)
        {
            const bool same = before.GetRed(x, y) == after.GetRed(x, y) &&
                              before.GetGreen(x, y) == after.GetGreen(x, y) &&
                              before.GetBlue(x, y) == after.GetBlue(x, y);
            count += same ? 0 : 1;
        }
    }
    return count;
}

class ProgramWindowTest : public testing::Test
{
protected:
    // The application opened the window at start; the test closes it, so it runs once per process.
    void SetUp() override
    {
        m_frame = dynamic_cast<CImageTransferFrame*>(App().GetTopWindow());
        ASSERT_TRUE(m_frame) << "the program's window is gone";
        m_controls = std::make_unique<ProgramTest::CWindowControls>(*m_frame);
    }

    wxImage Screenshot(const char* name)
    {
        RepaintOnlyFor(300);
        const wxString path = FrelkTest::SaveScreenshot(m_frame, name);
        EXPECT_FALSE(path.empty()) << name;
        return wxImage(path);
    }

    static void RepaintOnlyFor(int milliseconds) { ProgramTest::RepaintOnly(milliseconds); }

    wxRect AreaOf(wxWindow* control) const
    {
        const wxRect rect = control->GetScreenRect();
        return wxRect(rect.GetPosition() - m_frame->GetScreenPosition(), rect.GetSize());
    }

    // The status line's text as it was set, without the breaks of its wrapping.
    std::string Status() const { return m_controls->StatusText(); }

    wxWeakRef<CImageTransferFrame> m_frame;
    std::unique_ptr<ProgramTest::CWindowControls> m_controls;
};

TEST_F(ProgramWindowTest, UpdatesTheEmulatedInstrumentFromTheFirstStatusToTheClickOnDone)
{
    ASSERT_NE(App().Emulation(), nullptr);
    ProgramTest::CStatusRecorder recorder(*m_frame);
    ASSERT_TRUE(PumpUntil([this] { return m_frame->IsShownOnScreen(); }));
    EXPECT_EQ(Status(), "Please connect your Frelk Solen 3 to the USB port.");
    EXPECT_EQ(m_controls->OsVersion->GetLabel(), "v1.00");
    EXPECT_FALSE(m_controls->Button->IsEnabled());

    ASSERT_TRUE(PumpUntil([this] { return Status() == ReadyText && m_controls->Button->IsEnabled(); }, 10s))
        << Status();
    const wxImage before = Screenshot("program-before-update.png");

    FrelkTest::ClickWithMouse(m_controls->Button);
    ASSERT_TRUE(PumpUntil(
        [this]
        { return Status() == "Sending update... " + UnplugWarning && m_controls->Gauge->GetValue() >= 50; },
        20s))
        << Status();
    EXPECT_FALSE(m_controls->Button->IsEnabled());
    const wxImage during = Screenshot("program-during-update.png");

    ASSERT_TRUE(PumpUntil([this] { return m_controls->Button->GetLabel() == "Done"; }, 20s)) << Status();
    const wxImage after = Screenshot("program-after-update.png");
    FrelkTest::PumpFor(100ms);
    recorder.Stop();

    EXPECT_EQ(recorder.Statuses(),
              (std::vector<std::string>{
                  "Please connect your Frelk Solen 3 to the USB port.", "Your current OS is v0.98.",
                  ReadyText, "Rebooting to update mode...", "Freeing space for update... " + UnplugWarning,
                  "Sending update... " + UnplugWarning, "Restarting...", "Waiting for reboot to complete...",
                  "Update completed successfully."}));
    EXPECT_EQ(m_controls->Gauge->GetValue(), 100);
    EXPECT_TRUE(m_controls->Button->IsEnabled());
    const Frelk::Emulator::CInstrumentObservation instrument = App().Emulation()->Instrument().Observe();
    EXPECT_TRUE(instrument.ImageAccepted);
    EXPECT_EQ(instrument.Os.Version, 100);

    // The screenshots show the window at each moment: the status and the gauge changed, the
    // build label never did.
    ASSERT_TRUE(before.IsOk() && during.IsOk() && after.IsOk());
    EXPECT_GT(ChangedPixels(before, during, AreaOf(m_controls->Status)), 0);
    EXPECT_GT(ChangedPixels(before, during, AreaOf(m_controls->Gauge)), 0);
    EXPECT_GT(ChangedPixels(during, after, AreaOf(m_controls->Gauge)), 0);
    EXPECT_GT(ChangedPixels(during, after, AreaOf(m_controls->Button)), 0);
    wxWindow* build = m_frame->FindWindow(XRCID("ID_APP_BUILD_STATIC_TEXT"));
    EXPECT_EQ(ChangedPixels(before, after, AreaOf(build)), 0);

    FrelkTest::ClickWithMouse(m_controls->Button);
    EXPECT_TRUE(PumpUntil([this] { return !m_frame; })) << "a click on Done ends the program";
}

} // namespace

int main(int argc, char** argv)
{
    return FrelkTest::RunWxTests(argc, argv,
                                 []() -> wxAppConsole*
                                 {
                                     CProgramOptions options;
                                     options.EmulationProfile = "instant";
                                     return new CImageTransferApp(options, CarriedContainer());
                                 });
}

// The window's update as the user meets it, with its real working objects over an emulated bus:
// what the status line offers and warns, the confirmation before updating an instrument that
// already runs the carried OS or a newer one, a gauge that only climbs and shows its percentage,
// a failure that looks like one, and Return for the Update button. The screenshots of the normal
// window, a failure and the already-current case go to the artifacts folder.
#include "app/ImageTransferFrame.h"
#include "app/Product.h"
#include "emulator/bus/EmulatedBus.h"
#include "engine/IDoneSink.h"
#include "resources/CarriedImage.h"
#include "tests/program/WindowTestSupport.h"
#include "tests/support-gui/GuiTestSupport.h"

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/eventfilter.h>
#include <wx/gauge.h>
#include <wx/image.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/uiaction.h>
#include <wx/weakref.h>
#include <wx/xrc/xmlres.h>

namespace
{

using namespace std::chrono_literals;
using FrelkTest::PumpFor;
using FrelkTest::PumpUntil;

const std::string UnplugWarning = "Do not unplug the Frelk Solen 3 until the update is complete.";
const std::string OlderOsOffer = "Your current OS is v0.98. Press Update to install v1.00. " + UnplugWarning;
const std::string SameOs =
    "The Frelk Solen 3 already runs OS v1.00 (build 534), the OS this program carries.";
const std::string SameOsOffer = "Your current OS is v1.00. " + SameOs;

// The gauge and its percentage, sampled before every event the toolkit handles.
class CGaugeRecorder final : public wxEventFilter
{
public:
    CGaugeRecorder(wxGauge& gauge, wxStaticText& percent) : m_gauge(gauge), m_percent(percent)
    {
        wxEvtHandler::AddFilter(this);
    }
    ~CGaugeRecorder() override { wxEvtHandler::RemoveFilter(this); }

    int FilterEvent(wxEvent&) override
    {
        const int value = m_gauge.GetValue();
        if (Values.empty() || Values.back() != value)
        {
            Values.push_back(value);
        }
        // Nothing is shown until the first progress.
        const wxString label = m_percent.GetLabel();
        if (label != wxString::Format("%d%%", value) && !(label.empty() && value == 0))
        {
            Mismatches.push_back(label.utf8_string() + " for " + std::to_string(value));
        }
        return Event_Skip;
    }

    std::vector<int> Values;
    std::vector<std::string> Mismatches;

private:
    wxGauge& m_gauge;
    wxStaticText& m_percent;
};

// What the application does after a confirmed update: the window's button becomes Done.
class CShowDone final : public IDoneSink
{
public:
    void ShowDone() override
    {
        if (Frame)
        {
            Frame->ShowDone();
        }
    }

    wxWeakRef<CImageTransferFrame> Frame;
};

class WindowUpdateTest : public testing::Test
{
protected:
    ~WindowUpdateTest() override
    {
        if (m_frame)
        {
            m_frame->Destroy();
        }
        EXPECT_TRUE(PumpUntil([this] { return !m_frame; }));
    }

    // An instrument that takes a little time for each step, so that the window can be watched.
    Frelk::Emulator::CEmulatedInstrument& AddInstrument(Frelk::Emulator::CFirmwareVersion os = {98, 500},
                                                        Frelk::Emulator::CFaultPlan faults = {})
    {
        Frelk::Emulator::CInstrumentConfig config;
        config.Components[Frelk::Emulator::ComponentOs].Version = os;
        config.Timing.SectorEraseTime = 2ms;
        config.Timing.ReplyLatency = 1ms;
        config.Faults = std::move(faults);
        return m_bus.AddInstrument(config);
    }

    void Open()
    {
        m_setup.WorkingObjects.PlatformMaker = m_bus.Maker();
        m_setup.WorkingObjects.CarriedImage = CarriedContainer();
        m_setup.WorkingObjects.ReplyTimeout = 5s;
        m_frame =
            new CImageTransferFrame(ApplicationTitle(), wxDefaultPosition, wxDefaultSize, m_setup, &m_done);
        m_done.Frame = m_frame;
        m_frame->Show();
        m_controls = std::make_unique<ProgramTest::CWindowControls>(*m_frame);
        m_percent = XRCCTRL(*m_frame, "ID_PROGRESS_TEXT", wxStaticText);
        m_failureIcon = XRCCTRL(*m_frame, "ID_FAILURE_ICON", wxStaticBitmap);
        ASSERT_NE(m_percent, nullptr);
        ASSERT_NE(m_failureIcon, nullptr);
        ASSERT_TRUE(PumpUntil([this] { return m_frame->IsShownOnScreen(); }));
    }

    std::string Status() const { return m_controls->StatusText(); }

    bool WaitForStatus(const std::string& status, std::chrono::milliseconds limit = 10s)
    {
        return PumpUntil([&] { return Status() == status; }, limit);
    }

    bool WaitForDone()
    {
        return PumpUntil([this] { return m_controls->Button->GetLabel() == "Done"; }, 30s);
    }

    void PressUpdate()
    {
        wxCommandEvent click(wxEVT_BUTTON, m_controls->Button->GetId());
        click.SetEventObject(m_controls->Button);
        m_controls->Button->HandleWindowEvent(click);
    }

    wxImage Screenshot(const char* name)
    {
        ProgramTest::RepaintOnly(300);
        const wxString path = FrelkTest::SaveScreenshot(m_frame, name);
        EXPECT_FALSE(path.empty()) << name;
        return wxImage(path);
    }

    wxRect AreaOf(wxWindow* control) const
    {
        const wxRect rect = control->GetScreenRect();
        return wxRect(rect.GetPosition() - m_frame->GetScreenPosition(), rect.GetSize());
    }

    Frelk::Emulator::Bus::CEmulatedBus m_bus;
    CProgramSetup m_setup;
    CShowDone m_done;
    wxWeakRef<CImageTransferFrame> m_frame;
    std::unique_ptr<ProgramTest::CWindowControls> m_controls;
    wxStaticText* m_percent = nullptr;
    wxStaticBitmap* m_failureIcon = nullptr;
};

// The status says what the button does and not to unplug the instrument; erasing and sending say
// it again under their texts. The gauge only climbs, with its percentage beside it, and the
// instrument's display gets the same.
TEST_F(WindowUpdateTest, OfferAndProgressSayNotToUnplugAndTheGaugeNeverGoesBack)
{
    auto& instrument = AddInstrument();
    Open();
    ASSERT_TRUE(WaitForStatus(OlderOsOffer)) << Status();
    EXPECT_EQ(m_percent->GetLabel(), "");
    Screenshot("window-ready.png");

    ProgramTest::CStatusRecorder statuses(*m_frame);
    CGaugeRecorder gauge(*m_controls->Gauge, *m_percent);
    FrelkTest::CModalAnswerer answerer(wxID_NO);
    FrelkTest::ClickWithMouse(m_controls->Button);
    ASSERT_TRUE(PumpUntil([this] { return m_controls->Gauge->GetValue() >= 60; }, 20s)) << Status();
    Screenshot("window-updating.png");
    ASSERT_TRUE(WaitForDone()) << Status();
    PumpFor(100ms);
    statuses.Stop();

    EXPECT_EQ(statuses.Statuses(),
              (std::vector<std::string>{
                  OlderOsOffer, "Rebooting to update mode...", "Freeing space for update... " + UnplugWarning,
                  "Sending update... " + UnplugWarning, "Restarting...", "Waiting for reboot to complete...",
                  "Update completed successfully."}));
    EXPECT_TRUE(std::is_sorted(gauge.Values.begin(), gauge.Values.end()))
        << testing::PrintToString(gauge.Values);
    EXPECT_GT(gauge.Values.size(), 10u);
    EXPECT_EQ(gauge.Values.back(), 100);
    EXPECT_EQ(m_percent->GetLabel(), "100%");
    EXPECT_EQ(gauge.Mismatches, std::vector<std::string>{});
    EXPECT_TRUE(answerer.Questions().empty()) << "an older OS is updated without a question";

    const auto display = instrument.Observe().ProgressValues;
    EXPECT_TRUE(std::is_sorted(display.begin(), display.end())) << testing::PrintToString(display);
    EXPECT_EQ(display.back(), 100);
    EXPECT_TRUE(instrument.Observe().ImageAccepted);
}

// An instrument on the carried OS is said to be one; Update asks first, No leaves it as it is and
// Yes updates it all the same.
TEST_F(WindowUpdateTest, OnTheCarriedOsUpdateAsksFirstAndNoChangesNothing)
{
    auto& instrument = AddInstrument({100, 534});
    Open();
    ASSERT_TRUE(WaitForStatus(SameOsOffer)) << Status();
    EXPECT_TRUE(m_controls->Button->IsEnabled());
    Screenshot("window-already-current.png");
    const std::size_t framesBefore = instrument.Observe().Frames.size();
    {
        FrelkTest::CModalAnswerer no(wxID_NO);
        PressUpdate();
        PumpFor(300ms);

        ASSERT_EQ(no.Questions().size(), 1u);
        const auto& question = no.Questions()[0];
        EXPECT_EQ(question.Message,
                  SameOs + "\n\nUpdate the Frelk Solen 3 to v1.00 all the same? Do not unplug it "
                           "until the update is complete.");
        EXPECT_EQ(question.Caption, "Frelk Solen 3 OS Update");
        EXPECT_EQ(question.Style & (wxYES_NO | wxNO_DEFAULT | wxCANCEL | wxOK), wxYES_NO | wxNO_DEFAULT);
    }
    EXPECT_EQ(Status(), SameOsOffer);
    EXPECT_TRUE(m_controls->Button->IsEnabled());
    EXPECT_EQ(instrument.Observe().Frames.size(), framesBefore) << "nothing was sent to the instrument";
    EXPECT_EQ(instrument.Observe().Mode, Frelk::Emulator::ComponentOs);

    FrelkTest::CModalAnswerer yes(wxID_YES);
    PressUpdate();
    ASSERT_TRUE(WaitForDone()) << Status();
    EXPECT_EQ(yes.Questions().size(), 1u);
    EXPECT_FALSE(instrument.Observe().ErasedSectors.empty());
    EXPECT_TRUE(instrument.Observe().ImageAccepted);
}

struct COfferCase
{
    const char* Name;
    Frelk::Emulator::CFirmwareVersion Os;
    std::string Status;
};

class WindowOfferTest : public WindowUpdateTest, public testing::WithParamInterface<COfferCase>
{
};

// Under the instrument's OS: what Update does, or that the instrument already runs the carried OS
// or a newer one.
TEST_P(WindowOfferTest, StatusSaysWhatTheInstrumentNeeds)
{
    AddInstrument(GetParam().Os);
    Open();
    EXPECT_TRUE(WaitForStatus(GetParam().Status)) << Status();
    EXPECT_TRUE(m_controls->Button->IsEnabled());
}

const COfferCase OfferCases[] = {
    {"OlderVersion", {98, 500}, OlderOsOffer},
    {"OlderBuild", {100, 533}, "Your current OS is v1.00. Press Update to install v1.00. " + UnplugWarning},
    {"CarriedOs", {100, 534}, SameOsOffer},
    {"NewerVersion",
     {101, 7},
     "Your current OS is v1.01, build 7. The Frelk Solen 3 already runs OS v1.01 (build 7), newer than the "
     "OS "
     "v1.00 (build 534) that this program carries."},
};

INSTANTIATE_TEST_SUITE_P(Instruments, WindowOfferTest, testing::ValuesIn(OfferCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// A failure changes the status line's colour and shows the warning sign; the next normal text
// looks normal again.
TEST_F(WindowUpdateTest, AFailureIsToldApartFromANormalStatusAtAGlance)
{
    Frelk::Emulator::CFaultPlan refuseErase;
    refuseErase.FailEraseOfSector = 0;
    AddInstrument({98, 500}, refuseErase);
    Open();
    ASSERT_TRUE(WaitForStatus(OlderOsOffer)) << Status();
    const wxColour normal = m_controls->Status->GetForegroundColour();
    EXPECT_EQ(normal, *wxWHITE);
    EXPECT_FALSE(m_failureIcon->IsShown());
    const wxImage before = Screenshot("window-before-failure.png");

    PressUpdate();
    ASSERT_TRUE(PumpUntil([this] { return Status().starts_with("Erase sector 0 failed."); }, 10s))
        << Status();
    EXPECT_NE(m_controls->Status->GetForegroundColour(), normal);
    EXPECT_TRUE(m_failureIcon->IsShown());
    ASSERT_TRUE(m_failureIcon->GetBitmap().IsOk());
    const wxImage failure = Screenshot("window-failure.png");

    // The sign is drawn where nothing was before, and the text keeps its place in the middle.
    ASSERT_TRUE(before.IsOk() && failure.IsOk());
    const wxRect icon = AreaOf(m_failureIcon);
    int changed = 0;
    for (int y = icon.y; y < icon.GetBottom(); ++y)
    {
        for (int x = icon.x; x < icon.GetRight(); ++x)
        {
            changed +=
                before.GetRed(x, y) != failure.GetRed(x, y) || before.GetGreen(x, y) != failure.GetGreen(x, y)
                    ? 1
                    : 0;
        }
    }
    EXPECT_GT(changed, icon.width * icon.height / 10);
    const wxRect status = m_controls->Status->GetRect();
    EXPECT_NEAR(status.x + status.width / 2, m_frame->GetClientSize().x / 2, 2);

    m_frame->SetStatus("Restarting...");
    EXPECT_EQ(m_controls->Status->GetForegroundColour(), normal);
    EXPECT_FALSE(m_failureIcon->IsShown());
}

// Return presses Update, as the default button: here through the real keyboard path.
TEST_F(WindowUpdateTest, ReturnPressesUpdate)
{
    AddInstrument();
    Open();
    ASSERT_TRUE(WaitForStatus(OlderOsOffer)) << Status();
    EXPECT_EQ(m_frame->GetDefaultItem(), m_controls->Button);

    m_frame->Raise();
    const wxRect window = m_frame->GetScreenRect();
    wxUIActionSimulator keyboard;
    keyboard.MouseMove(window.x + 10, window.y + 10);
    PumpFor(100ms);
    keyboard.Char(WXK_RETURN);

    EXPECT_TRUE(
        PumpUntil([this] { return !m_controls->Button->IsEnabled() && Status() != OlderOsOffer; }, 5s))
        << Status();
    EXPECT_TRUE(WaitForDone()) << Status();
}

} // namespace

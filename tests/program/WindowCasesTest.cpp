// The window with its real working objects over an emulated bus: the carried container missing
// or refused, USB errors, an instrument held by another application, and the driver check with a
// stand-in for pkexec.
#include "app/ImageTransferFrame.h"
#include "app/Product.h"
#include "app/UserTexts.h"
#include "emulator/bus/EmulatedBus.h"
#include "message-core/ctrl/CtrlBase.h"
#include "message-core/ctrl/CtrlMessages.h"
#include "resources/CarriedImage.h"
#include "tests/drivertools/StandInElevation.h"
#include "tests/program/WindowTestSupport.h"
#include "tests/support-gui/GuiTestSupport.h"

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/gauge.h>
#include <wx/stattext.h>
#include <wx/weakref.h>

namespace
{

using namespace std::chrono_literals;
using FrelkTest::PumpFor;
using FrelkTest::PumpUntil;

// The status once the instrument's OS has been read. Tests wait for it before they press Update or
// count queries.
const wxString CurrentOs = "Your current OS is v0.98.";

class WindowCasesTest : public testing::Test
{
protected:
    // The frame is destroyed here, and events are pumped until the weak reference clears. This way
    // its working objects, which use m_bus, are gone before the fixture's members are destroyed.
    ~WindowCasesTest() override
    {
        if (m_frame)
        {
            m_frame->Destroy();
        }
        EXPECT_TRUE(PumpUntil([this] { return !m_frame; }));
    }

    Frelk::Emulator::CEmulatedInstrument& AddInstrument(Frelk::Emulator::CFaultPlan faults = {})
    {
        Frelk::Emulator::CInstrumentConfig config;
        config.Faults = std::move(faults);
        // The returned reference is the bus's own instrument, which tests use afterwards to
        // observe what the window did to it.
        return m_bus.AddInstrument(config);
    }

    // The image defaults to the carried container, and ExpectNoUpdateOffered passes an empty or
    // shortened one. The frame gets m_bus's platform maker, so the instruments it finds are only
    // the ones on this bus.
    void Open(std::span<const std::uint8_t> image = CarriedContainer())
    {
        m_setup.WorkingObjects.PlatformMaker = m_bus.Maker();
        m_setup.WorkingObjects.CarriedImage = image;
        m_setup.WorkingObjects.ReplyTimeout = 5s;
        // The frame has no parent and is held only through a weak reference, so m_frame becomes
        // null once wxWidgets has deleted it.
        m_frame =
            new CImageTransferFrame(ApplicationTitle(), wxDefaultPosition, wxDefaultSize, m_setup, nullptr);
        m_frame->Show();
        m_controls = std::make_unique<ProgramTest::CWindowControls>(*m_frame);
        ASSERT_TRUE(PumpUntil([this] { return m_frame->IsShownOnScreen(); }));
    }

    wxString Status() const { return m_controls->StatusText(); }
    wxString OsVersion() const { return m_controls->OsVersion->GetLabel(); }

    bool WaitForStatus(const wxString& status, std::chrono::milliseconds limit = 5s)
    {
        return PumpUntil([&] { return Status() == status; }, limit);
    }

    // A missing or refused container is never erased onto the instrument: it is not offered for
    // an update, and the start-up text stays over the instrument's presence.
    void ExpectNoUpdateOffered(const std::vector<std::uint8_t>& image)
    {
        auto& instrument = AddInstrument();
        Open(image);
        EXPECT_EQ(Status(), NoResourceText);
        // The status must be the same after 500 ms, which is past the first scan at 250 ms, so the
        // instrument being present does not replace the text.
        PumpFor(500ms);
        EXPECT_EQ(Status(), NoResourceText);
        EXPECT_EQ(OsVersion(), "v6.66");
        EXPECT_FALSE(m_controls->Button->IsEnabled());
        // Update is pressed even though the button is disabled, and the instrument must then be
        // neither rebooted nor erased.
        PressUpdate();
        PumpFor(200ms);
        EXPECT_EQ(instrument.Observe().Mode, 0) << "the instrument was not rebooted";
        EXPECT_TRUE(instrument.Observe().ErasedSectors.empty());
    }

    void PressUpdate()
    {
        // The click event goes straight to the button's handlers, with no mouse and no waiting for
        // the screen.
        wxCommandEvent click(wxEVT_BUTTON, m_controls->Button->GetId());
        click.SetEventObject(m_controls->Button);
        m_controls->Button->HandleWindowEvent(click);
    }

    Frelk::Emulator::Bus::CEmulatedBus m_bus;
    CProgramSetup m_setup;
    wxWeakRef<CImageTransferFrame> m_frame;
    std::unique_ptr<ProgramTest::CWindowControls> m_controls;
};

TEST_F(WindowCasesTest, WithoutTheCarriedContainerTheTextStaysAndNoUpdateIsOffered)
{
    ExpectNoUpdateOffered({});
}

TEST_F(WindowCasesTest, WithARefusedContainerTheTextStaysAndNoUpdateIsOffered)
{
    const auto carried = CarriedContainer();
    // The first half of the carried container, a shortened copy that the window must refuse.
    ExpectNoUpdateOffered(std::vector<std::uint8_t>(carried.begin(), carried.begin() + carried.size() / 2));
}

TEST_F(WindowCasesTest, ADeviceErrorOfTheFactoryIsShownAsStatus)
{
    Open();
    // Listing of one interface class fails with EIO. The expected text takes the error wording
    // from a platform of the same bus, so the test does not depend on the system's own message.
    m_bus.FailListing(Orvel::USB::Platform::EInterfaceClass::LegacyTrace, 1, EIO);

    const wxString expected = "BuildDeviceList failed: " + m_bus.CreatePlatform()->SystemErrorText(EIO) +
                              ". Restart the program; if the error stays, restart the computer.";
    EXPECT_TRUE(WaitForStatus(expected)) << Status();
}

TEST_F(WindowCasesTest, AnInstrumentHeldByAnotherApplicationLeadsToTheUnableToContactBoxAfterTheRetry)
{
    Frelk::Emulator::CFaultPlan held;
    held.HeldByAnotherApplication = true;
    AddInstrument(held);
    // Made before Open so that the modal box is answered with OK and recorded instead of blocking
    // the test.
    FrelkTest::CModalAnswerer answerer(wxID_OK);
    Open();

    // The first scan comes after 250 ms and the port retries 500 ms later.
    PumpFor(500ms);
    // The first scan at 250 ms plus the 500 ms before the retry puts the retry near 750 ms, after
    // this pump, so no box may have come yet.
    EXPECT_TRUE(answerer.Questions().empty());
    ASSERT_TRUE(PumpUntil([&] { return !answerer.Questions().empty(); }));

    const auto& box = answerer.Questions()[0];
    EXPECT_EQ(box.Caption, "Unable To Contact Frelk Solen 3");
    EXPECT_EQ(
        box.Message,
        "Unable to contact the Frelk Solen 3 connected to the USB-port. The instrument appears to be in use "
        "by another application.\n\nPlease make sure that you have no other Frelk applications running, then "
        "re-connect instrument or restart this application.");
    EXPECT_TRUE(box.Style & wxICON_EXCLAMATION);
    // Among the button flags only OK is set, so the box informs the user and asks nothing.
    EXPECT_EQ(box.Style & (wxOK | wxYES_NO | wxCANCEL), wxOK);
    EXPECT_EQ(Status(), ConnectPromptText()) << "nothing else changes";
    EXPECT_FALSE(m_controls->Button->IsEnabled());
}

TEST_F(WindowCasesTest, DestroyingTheWindowMidUpdateTearsTheWorkingObjectsDownInOrder)
{
    Frelk::Emulator::CInstrumentConfig config;
    // A short erase time lets the update reach the erase phase quickly. The window is then
    // destroyed while the erase runs, and the instrument must never have accepted an image.
    config.Timing.SectorEraseTime = 5ms;
    auto& instrument = m_bus.AddInstrument(config);
    Open();
    ASSERT_TRUE(WaitForStatus(CurrentOs));
    PressUpdate();
    ASSERT_TRUE(WaitForStatus("Freeing space for update..."));

    m_frame->Destroy();
    ASSERT_TRUE(PumpUntil([this] { return !m_frame; }));
    // The extra 100 ms lets any late work on the bus finish before the instrument is observed.
    PumpFor(100ms);

    EXPECT_FALSE(instrument.Observe().ImageAccepted);
}

// The driver check of the start-up timer: the fixture's rules directory holds no copy of the
// carried rules file, so the check recommends installing it.
class WindowDriverCheckTest : public WindowCasesTest
{
protected:
    // Remembers what the window showed when the question came.
    class CAnswerer final : public FrelkTest::CModalAnswerer
    {
    public:
        // Keeps a reference to the fixture so that the status can be read at each question.
        CAnswerer(int answer, WindowDriverCheckTest& test) : CModalAnswerer(answer), m_test(test) {}

        std::vector<wxString> StatusesAsked;

    protected:
        int Enter(wxDialog* dialog) override
        {
            // Runs when a modal dialog would be shown. It notes the status at that moment and then
            // answers as the base class does.
            StatusesAsked.push_back(m_test.Status());
            return CModalAnswerer::Enter(dialog);
        }

    private:
        WindowDriverCheckTest& m_test;
    };

    void OpenWithDriverCheck()
    {
        m_setup.DriverCheck =
            DriverTools::CSystemDriverCheckSettings{{m_scratch.Path() / "rules"}, m_elevation.Command()};
        // Long enough for the instrument to have been read when the check comes.
        m_setup.DriverCheckDelay = 1500ms;
        Open();
    }

    int QueryCount(const Frelk::Emulator::CEmulatedInstrument& instrument) const
    {
        // Counts the control-protocol version queries among the frames the instrument has
        // received. Each read of the instrument sends them, so twice the count means it was read
        // twice.
        const auto frames = instrument.Observe().Frames;
        return static_cast<int>(
            std::count_if(frames.begin(), frames.end(),
                          [](const auto& frame)
                          {
                              return frame.ProtocolId == Torva::Protocol::Ctrl::CCtrlBase::ProtocolId &&
                                     frame.MsgId == Torva::Protocol::Ctrl::CQryVersionSpec::Id;
                          }));
    }

    DriverToolsTest::CScratchDirectory m_scratch;
    DriverToolsTest::CStandInElevation m_elevation{m_scratch, 0};
};

TEST_F(WindowDriverCheckTest, AnsweredNoNothingChanges)
{
    auto& instrument = AddInstrument();
    CAnswerer answerer(wxID_NO, *this);
    OpenWithDriverCheck();
    ASSERT_TRUE(WaitForStatus(CurrentOs));
    // Taken once the OS is shown, to prove that answering No reads nothing again.
    const int queries = QueryCount(instrument);

    ASSERT_TRUE(PumpUntil([&] { return !answerer.Questions().empty(); }));
    // 500 ms more, to catch a second question or a late rebuild.
    PumpFor(500ms);

    ASSERT_EQ(answerer.Questions().size(), 1u);
    EXPECT_EQ(answerer.Questions()[0].Message,
              "It is recommended that you install the latest version of the udev rule 70-frelk-solen.rules, "
              "which lets you reach the Frelk Solen 3 over USB without administrator rights.\n\n"
              "Do you want to start the installation now?");
    EXPECT_EQ(answerer.Questions()[0].Caption, "Frelk Solen 3 OS Update");
    // Both the YES_NO buttons and the information icon must be set. Other style bits are ignored.
    EXPECT_EQ(answerer.Questions()[0].Style & (wxYES_NO | wxICON_INFORMATION), wxYES_NO | wxICON_INFORMATION);
    EXPECT_TRUE(m_elevation.Calls().empty());
    EXPECT_EQ(Status(), CurrentOs);
    EXPECT_TRUE(m_controls->Button->IsEnabled());
    EXPECT_EQ(QueryCount(instrument), queries) << "the instrument was not read again";
}

TEST_F(WindowDriverCheckTest, AnsweredYesTheInstallerRunsAndTheWorkingObjectsAreBuiltAgain)
{
    auto& instrument = AddInstrument();
    CAnswerer answerer(wxID_YES, *this);
    OpenWithDriverCheck();
    ASSERT_TRUE(WaitForStatus(CurrentOs));
    const int queries = QueryCount(instrument);
    ASSERT_GT(queries, 0);

    // The whole flow runs inside the timer's event: the status right after it is the first one.
    ASSERT_TRUE(PumpUntil([&] { return !answerer.Questions().empty(); }));
    EXPECT_EQ(Status(), ConnectPromptText());
    EXPECT_FALSE(m_controls->Button->IsEnabled());

    ASSERT_EQ(m_elevation.Calls().size(), 1u);
    // The 1500 ms delay put the question after the first read, so the status when it was asked was
    // CurrentOs.
    EXPECT_EQ(answerer.StatusesAsked, std::vector<wxString>{CurrentOs});
    ASSERT_TRUE(WaitForStatus(CurrentOs)) << "the connected instrument is read again";
    // Exactly twice: one read before the question and one after the working objects were built
    // again.
    EXPECT_EQ(QueryCount(instrument), 2 * queries);
    EXPECT_TRUE(m_controls->Button->IsEnabled());
    EXPECT_EQ(OsVersion(), "v1.00");
    // 300 ms more shows that the rebuild does not arm the check again.
    PumpFor(300ms);
    EXPECT_EQ(answerer.Questions().size(), 1u) << "the check runs once per run";
}

} // namespace

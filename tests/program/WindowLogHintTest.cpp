// The window with a diagnostic log open, as the program runs it: every failure that the window
// shows (status line or message box) names the log on a line of its own, and nothing else does.
#include "app/EmulatedFaults.h"
#include "app/ImageTransferFrame.h"
#include "app/Product.h"
#include "app/UserTexts.h"
#include "emulator/bus/EmulatedBus.h"
#include "external/log/DiagnosticLog.h"
#include "resources/CarriedImage.h"
#include "tests/program/LogFolder.h"
#include "tests/program/WindowTestSupport.h"
#include "tests/support-gui/GuiTestSupport.h"

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/stattext.h>
#include <wx/weakref.h>

namespace
{

using namespace std::chrono_literals;
using FrelkTest::PumpFor;
using FrelkTest::PumpUntil;

const std::string CurrentOs = "Your current OS is v0.98.";

class WindowLogHintTest : public testing::Test
{
protected:
    // The program's log is one per process: it is opened once for all cases and closed after.
    static void SetUpTestSuite()
    {
        s_folder = new ProgramTest::CLogFolder;
        ASSERT_TRUE(Frelk::Log::ProgramLog().Open(s_folder->LogDirectory()));
    }

    static void TearDownTestSuite()
    {
        Frelk::Log::ProgramLog().Open({});
        delete s_folder;
        s_folder = nullptr;
    }

    ~WindowLogHintTest() override
    {
        if (m_recorder)
        {
            m_recorder->Stop();
        }
        if (m_frame)
        {
            m_frame->Destroy();
        }
        EXPECT_TRUE(PumpUntil([this] { return !m_frame; }));
    }

    Frelk::Emulator::CEmulatedInstrument& AddInstrument(const char* faultName = nullptr)
    {
        Frelk::Emulator::CInstrumentConfig config;
        if (faultName != nullptr)
        {
            const CEmulatedFault* fault = FindEmulatedFault(faultName);
            EXPECT_NE(fault, nullptr) << faultName;
            fault->Apply(config.Faults);
        }
        return m_bus.AddInstrument(config);
    }

    void Open()
    {
        m_setup.WorkingObjects.PlatformMaker = m_bus.Maker();
        m_setup.WorkingObjects.CarriedImage = CarriedContainer();
        m_setup.WorkingObjects.ReplyTimeout = 5s;
        m_frame =
            new CImageTransferFrame(ApplicationTitle(), wxDefaultPosition, wxDefaultSize, m_setup, nullptr);
        m_frame->Show();
        m_controls = std::make_unique<ProgramTest::CWindowControls>(*m_frame);
        m_recorder = std::make_unique<ProgramTest::CStatusRecorder>(*m_frame);
        ASSERT_TRUE(PumpUntil([this] { return m_frame->IsShownOnScreen(); }));
    }

    std::string Status() const { return m_controls->StatusText(); }

    bool WaitForStatusStart(const std::string& start)
    {
        return PumpUntil([&] { return Status().starts_with(start); }, 10s);
    }

    void PressUpdate()
    {
        wxCommandEvent click(wxEVT_BUTTON, m_controls->Button->GetId());
        click.SetEventObject(m_controls->Button);
        m_controls->Button->HandleWindowEvent(click);
    }

    // The failure as the engine words it, then the log's line: the label starts it on a line of its
    // own (wrapping may break either line further at spaces).
    void ExpectFailureNamingTheLog(const std::string& failure)
    {
        EXPECT_EQ(Status(), failure + " " + Hint());
        const wxString label = m_controls->Status->GetLabel();
        EXPECT_TRUE(label.Contains("\nDetails are in the log")) << label;
        // The path has no space to wrap at: the line must fit the window as it is.
        EXPECT_LE(m_controls->Status->GetBestSize().x, m_frame->GetClientSize().x) << label;
    }

    static std::string Hint() { return s_folder->Hint(); }

    static ProgramTest::CLogFolder* s_folder;
    Frelk::Emulator::Bus::CEmulatedBus m_bus;
    CProgramSetup m_setup;
    wxWeakRef<CImageTransferFrame> m_frame;
    std::unique_ptr<ProgramTest::CWindowControls> m_controls;
    std::unique_ptr<ProgramTest::CStatusRecorder> m_recorder;
};

ProgramTest::CLogFolder* WindowLogHintTest::s_folder = nullptr;

// Worded without "ERROR: ": the engine's advice after it marks it as a failure.
TEST_F(WindowLogHintTest, AnEmulatedFaultDuringTheUpdateNamesTheLog)
{
    AddInstrument("refuse-erase");
    Open();
    ASSERT_TRUE(WaitForStatusStart(CurrentOs)) << Status();
    PressUpdate();

    ASSERT_TRUE(WaitForStatusStart("Erase sector")) << Status();
    ExpectFailureNamingTheLog(
        "Erase sector 0 failed. Unplug the Frelk Solen 3 and plug it in again to retry.");
}

TEST_F(WindowLogHintTest, AnErrorTextNamesTheLog)
{
    Open();
    PressUpdate();

    ASSERT_TRUE(WaitForStatusStart("ERROR: ")) << Status();
    ExpectFailureNamingTheLog("ERROR: No Frelk Solen 3 connected. Connect it to the USB port and try again.");
}

TEST_F(WindowLogHintTest, ADeviceErrorNamesTheLog)
{
    Open();
    m_bus.FailListing(Orvel::USB::Platform::EInterfaceClass::LegacyTrace, 1, EIO);

    ASSERT_TRUE(WaitForStatusStart("BuildDeviceList failed: ")) << Status();
    ExpectFailureNamingTheLog("BuildDeviceList failed: " + m_bus.CreatePlatform()->SystemErrorText(EIO) +
                              ". Restart the program; if the error stays, restart the computer.");
}

TEST_F(WindowLogHintTest, TheInUseBoxNamesTheLog)
{
    AddInstrument("held-by-other-application");
    FrelkTest::CModalAnswerer answerer(wxID_OK);
    Open();

    ASSERT_TRUE(PumpUntil([&] { return !answerer.Questions().empty(); }, 10s));
    EXPECT_EQ(answerer.Questions()[0].Message, AccessDeniedMessage() + "\n" + Hint());
}

// A whole update: none of its texts, the last one included, names the log.
TEST_F(WindowLogHintTest, ASuccessfulUpdateNeverNamesTheLog)
{
    AddInstrument();
    Open();
    ASSERT_TRUE(WaitForStatusStart(CurrentOs)) << Status();
    PressUpdate();

    ASSERT_TRUE(WaitForStatusStart("Update completed successfully.")) << Status();
    PumpFor(100ms);
    EXPECT_EQ(Status(), "Update completed successfully.");
    m_recorder->Stop();
    ASSERT_GE(m_recorder->Statuses().size(), 5u);
    for (const std::string& status : m_recorder->Statuses())
    {
        EXPECT_EQ(status.find("Details are in the log"), std::string::npos) << status;
    }
}

} // namespace

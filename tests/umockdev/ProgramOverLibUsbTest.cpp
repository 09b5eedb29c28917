// The program's console front-end with its own working objects on the libusb backend under
// umockdev: on a bus without an instrument it asks for one, reads the versions of one that
// appears, and updates it when told to, also where no udev daemon runs.
#include "app/ConsoleFrontEnd.h"
#include "resources/CarriedImage.h"
#include "tests/program/ConsoleBed.h"
#include "tests/support-gui/GuiTestSupport.h"
#include "tests/umockdev/LibUsbTestSupport.h"

#include <sstream>

namespace Frelk::Umockdev::Test
{
namespace
{

using namespace std::chrono_literals;
using ProgramTest::ConnectPrompt;
using ProgramTest::CurrentOs;
using ProgramTest::Lines;

class ProgramOverLibUsbTest : public testing::Test, protected ProgramTest::CConsoleBed
{
protected:
    ProgramOverLibUsbTest() : CConsoleBed(20s, 120s) {}

    void SetUp() override { ASSERT_TRUE(CTestbed::IsActive()) << "run this test under umockdev-wrapper"; }

    ~ProgramOverLibUsbTest() override { FrontEnd.reset(); }

    // No driver check: it would look for the udev rule on this machine.
    void Start(bool assumeYes)
    {
        FrontEndSetup.WorkingObjects.PlatformMaker = LibUsb::LibUsbPlatformMaker(TestOptions());
        FrontEndSetup.WorkingObjects.CarriedImage = CarriedContainer();
        StartFrontEnd(assumeYes);
    }

    CUmockdevBus Bus; // before the front-end starts: libusb starts after the test bed
};

TEST_F(ProgramOverLibUsbTest, AsksForTheInstrumentAndReadsTheVersionsOfOneThatAppears)
{
    Input.Ended = true; // the update question is answered No
    Start(false);
    ASSERT_TRUE(RunUntilLine(ConnectPrompt)) << Written.str();
    FrelkTest::PumpFor(1500ms); // well past the first scan of the empty bus
    EXPECT_EQ(WrittenLines(), Lines{ConnectPrompt}) << "nothing but the prompt while there is no USB device";

    auto& instrument = Bus.AddInstrument({});
    ASSERT_TRUE(RunUntilFinished()) << Written.str();
    EXPECT_EQ(ExitCodes, std::vector<int>{CConsoleFrontEnd::NotUpdated});
    const Lines lines = WrittenLines();
    ASSERT_GE(lines.size(), 2u) << Written.str();
    EXPECT_EQ(lines[0], ConnectPrompt);
    EXPECT_EQ(lines[1], CurrentOs);
    EXPECT_FALSE(instrument.Observe().ImageAccepted);
}

TEST_F(ProgramOverLibUsbTest, AssumingYesItUpdatesTheInstrument)
{
    auto& instrument = Bus.AddInstrument({});
    Start(true);
    ASSERT_TRUE(RunUntilFinished()) << Written.str();
    EXPECT_EQ(ExitCodes, std::vector<int>{CConsoleFrontEnd::Updated});
    EXPECT_EQ(WrittenLines(), ProgramTest::Concat({{ConnectPrompt, CurrentOs}, ProgramTest::UpdateSteps}));
    EXPECT_TRUE(instrument.Observe().ImageAccepted);
    EXPECT_EQ(instrument.Observe().Os.Version, 100);
}

// Without a udev daemon libusb hears of no new device: the instrument that reboots into update
// mode, and back into its OS, must still be found by scanning the bus anew.
TEST_F(ProgramOverLibUsbTest, WithoutAUdevDaemonTheInstrumentIsFoundAgainAfterEachReboot)
{
    Bus.SetUdevDaemon(false);
    auto& instrument = Bus.AddInstrument({});
    Start(true);
    ASSERT_TRUE(RunUntilFinished()) << Written.str();
    EXPECT_EQ(ExitCodes, std::vector<int>{CConsoleFrontEnd::Updated});
    EXPECT_EQ(WrittenLines(), ProgramTest::Concat({{ConnectPrompt, CurrentOs}, ProgramTest::UpdateSteps}));
    EXPECT_EQ(instrument.Observe().Os, (Emulator::CFirmwareVersion{100, 534}));
    EXPECT_EQ(instrument.Observe().Generation, 3u);
}

} // namespace
} // namespace Frelk::Umockdev::Test

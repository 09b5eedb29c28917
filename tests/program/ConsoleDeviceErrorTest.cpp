// The console front-end over the emulated bus, in process: a device error goes on with what to do
// next, a restart for a failure of the USB system itself, the program's own retries for an
// instrument it cannot open, which it then reads as soon as it may.
#include "app/ConsoleFrontEnd.h"
#include "emulator/bus/EmulatedBus.h"
#include "resources/CarriedImage.h"
#include "tests/program/ConsoleBed.h"
#include "tests/support-gui/GuiTestSupport.h"

#include <cerrno>
#include <gtest/gtest.h>

namespace
{

using namespace std::chrono_literals;

class ConsoleDeviceErrorTest : public testing::Test, protected ProgramTest::CConsoleBed
{
protected:
    ConsoleDeviceErrorTest() : CConsoleBed(10s, 20s) {}
    ~ConsoleDeviceErrorTest() override { FrontEnd.reset(); }

    // The update question is answered No: the run ends once an instrument has been read.
    void Start()
    {
        Input.Ended = true;
        FrontEndSetup.WorkingObjects.PlatformMaker = Bus.Maker();
        FrontEndSetup.WorkingObjects.CarriedImage = CarriedContainer();
        StartFrontEnd(false);
    }

    std::string SystemText(int error) { return Bus.CreatePlatform()->SystemErrorText(error); }

    Frelk::Emulator::Bus::CEmulatedBus Bus;
};

TEST_F(ConsoleDeviceErrorTest, AFailureOfTheUsbSystemIsFollowedByARestart)
{
    Start();
    Bus.FailListing(Orvel::USB::Platform::EInterfaceClass::LegacyTrace, 1, EIO);

    EXPECT_TRUE(RunUntilLine("BuildDeviceList failed: " + SystemText(EIO) +
                             ". Restart the program; if the error stays, restart the computer."))
        << Written.str();
}

TEST_F(ConsoleDeviceErrorTest, AnInstrumentThatCannotBeOpenedIsFollowedByTheRetriesAndReadOnceItOpens)
{
    auto& instrument = Bus.AddInstrument({});
    Frelk::Emulator::Bus::CDeviceFaults denied;
    denied.OpenFailure = Orvel::USB::Platform::CResult{Orvel::USB::Platform::EStatus::NoPermission, EACCES};
    Bus.SetDeviceFaults(instrument, denied);
    Start();

    const std::string told =
        "Unable to open device: " + SystemText(EACCES) +
        ". The program keeps trying to open the Frelk Solen 3; if that does not succeed, "
        "unplug it and plug it in again.";
    ASSERT_TRUE(RunUntilLine(told)) << Written.str();
    Bus.SetDeviceFaults(instrument, {});
    ASSERT_TRUE(RunUntilFinished()) << Written.str();
    EXPECT_EQ(WrittenLines(), (ProgramTest::Lines{ProgramTest::ConnectPrompt, told, ProgramTest::CurrentOs,
                                                  ProgramTest::UpdateQuestion}));
}

} // namespace

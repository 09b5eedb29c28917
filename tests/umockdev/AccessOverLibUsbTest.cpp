// An instrument that cannot be opened, on the libusb backend under umockdev, with the console
// front-end: it is told once, with the reason the backend words and what to do, and once the
// cause is gone (access granted, the kernel driver unloaded) the program opens the instrument by
// itself and reads its versions, without it being plugged in again.
#include "app/ConsoleFrontEnd.h"
#include "external/orvel/usb/platform/libusb/LibUsbResult.h"
#include "resources/CarriedImage.h"
#include "tests/program/ConsoleBed.h"
#include "tests/support-gui/GuiTestSupport.h"
#include "tests/umockdev/FileAccessOverride.h"
#include "tests/umockdev/LibUsbTestSupport.h"

#include <algorithm>
#include <cerrno>
#include <functional>

namespace Frelk::Umockdev::Test
{
namespace
{

using namespace std::chrono_literals;
using ProgramTest::ConnectPrompt;
using ProgramTest::CurrentOs;
using ProgramTest::Lines;
using ProgramTest::UpdateQuestion;

// What the console adds after a device that could not be opened.
const std::string KeepsTrying = " The program keeps trying to open the Frelk Solen 3; if that does not "
                                "succeed, unplug it and plug it in again.";

class AccessOverLibUsbTest : public testing::Test, protected ProgramTest::CConsoleBed
{
protected:
    AccessOverLibUsbTest() : CConsoleBed(20s, 120s) {}

    void SetUp() override { ASSERT_TRUE(CTestbed::IsActive()) << "run this test under umockdev-wrapper"; }

    ~AccessOverLibUsbTest() override { FrontEnd.reset(); }

    // The update question is answered No: the run ends once the versions are read.
    void Start()
    {
        Input.Ended = true;
        FrontEndSetup.WorkingObjects.PlatformMaker = LibUsb::LibUsbPlatformMaker(TestOptions());
        FrontEndSetup.WorkingObjects.CarriedImage = CarriedContainer();
        StartFrontEnd(false);
    }

    // Told once, then retried silently for a few retries' time; then, the cause removed, read.
    void ExpectToldOnceThenRead(const std::string& told, const std::function<void()>& removeCause)
    {
        ASSERT_TRUE(RunUntilLine(told)) << Written.str();
        FrelkTest::PumpFor(2500ms);
        const Lines meanwhile = WrittenLines();
        EXPECT_EQ(std::count(meanwhile.begin(), meanwhile.end(), told), 1) << Written.str();
        EXPECT_EQ(std::count(meanwhile.begin(), meanwhile.end(), CurrentOs), 0) << Written.str();

        removeCause();
        ASSERT_TRUE(RunUntilFinished()) << Written.str();
        EXPECT_EQ(WrittenLines(), (Lines{ConnectPrompt, told, CurrentOs, UpdateQuestion}));
    }

    CUmockdevBus Bus; // before the front-end starts: libusb starts after the test bed
};

TEST_F(AccessOverLibUsbTest, AnInstrumentTheUserMayNotOpenIsReadOnceAccessIsGranted)
{
    auto& instrument = Bus.AddInstrument({});
    Bus.SetAccess(instrument, false);
    // Scans and opens run on this thread, which now has no more rights than a user.
    const CNoFileAccessOverride asUser;
    Start();

    const std::string told = "Unable to open device: " + LibUsb::SystemErrorText(EACCES) + KeepsTrying;
    EXPECT_NE(told.find("Permission denied: this user may not use the instrument's USB device. "),
              std::string::npos);
    ExpectToldOnceThenRead(told, [&] { Bus.SetAccess(instrument, true); });
}

TEST_F(AccessOverLibUsbTest, AKernelDriverThatStaysIsToldAsSuchNotAsAnotherApplication)
{
    auto& instrument = Bus.AddInstrument({});
    Bus.SetKernelDriver(instrument, true);
    Start();

    // libusb reads the refused detach as LIBUSB_ERROR_OTHER, which is EIO here.
    const std::string told =
        "Unable to open device: " + LibUsb::SystemErrorText(LibUsb::DetachFailure(EIO)) + KeepsTrying;
    EXPECT_NE(told.find("could not be detached"), std::string::npos) << told;
    ExpectToldOnceThenRead(told, [&] { Bus.SetKernelDriver(instrument, false); });
    EXPECT_EQ(Written.str().find("another application"), std::string::npos) << Written.str();
}

} // namespace
} // namespace Frelk::Umockdev::Test

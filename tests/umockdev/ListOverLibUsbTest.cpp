// The console's listing on the libusb backend under umockdev: an instrument whose device node the
// user may not open is told with the backend's permission text (the one the update shows), not
// as "none found".
#include "app/InstrumentList.h"
#include "external/orvel/usb/platform/libusb/LibUsbResult.h"
#include "resources/CarriedImage.h"
#include "tests/support-gui/GuiTestSupport.h"
#include "tests/umockdev/FileAccessOverride.h"
#include "tests/umockdev/LibUsbTestSupport.h"

#include <optional>
#include <sstream>

namespace Frelk::Umockdev::Test
{
namespace
{

using namespace std::chrono_literals;

TEST(ListOverLibUsbTest, AnInstrumentTheUserMayNotOpenIsToldWithThePermissionTextAndStatusThree)
{
    CUmockdevBus bus; // before libusb starts
    ASSERT_TRUE(CTestbed::IsActive()) << "run this test under umockdev-wrapper";
    auto& instrument = bus.AddInstrument({});
    bus.SetAccess(instrument, false);
    // Scans and opens run on this thread, which now has no more rights than a user.
    const CNoFileAccessOverride asUser;

    CProgramSetup setup;
    setup.WorkingObjects.PlatformMaker = LibUsb::LibUsbPlatformMaker(TestOptions());
    setup.WorkingObjects.CarriedImage = CarriedContainer();
    std::ostringstream output;
    std::ostringstream errors;
    std::optional<int> exitCode;
    {
        CInstrumentList list(setup, 1500ms, output, errors, [&](int code) { exitCode = code; });
        ASSERT_TRUE(FrelkTest::PumpUntil([&] { return exitCode.has_value(); }, 20s));
    }

    EXPECT_EQ(*exitCode, CInstrumentList::NotOpened);
    EXPECT_EQ(output.str(), "");
    EXPECT_EQ(errors.str(), "Unable to open device: " + LibUsb::SystemErrorText(EACCES) + "\n");
    EXPECT_NE(errors.str().find("udev rule 70-frelk-solen.rules"), std::string::npos);
    EXPECT_NE(errors.str().find("docs/udev.md"), std::string::npos) << "the guide, as a build names it";
}

} // namespace
} // namespace Frelk::Umockdev::Test

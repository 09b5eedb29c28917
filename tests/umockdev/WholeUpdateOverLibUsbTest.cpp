// A whole update of the carried container through the libusb backend under umockdev, as the
// program runs it: the factory and the USB port on libusb, the update engine on the port, the
// instrument plugged in, described, rebooted into update mode, erased, sent the container,
// restarted and confirmed. It leaves the bus twice and comes back as a new device each time.
#include "engine/UpdateEngine.h"
#include "external/orvel/port/PortUSB.h"
#include "external/orvel/usb/Factory.h"
#include "resources/CarriedImage.h"
#include "tests/support-engine/ProgressLog.h"
#include "tests/support-gui/GuiTestSupport.h"
#include "tests/umockdev/LibUsbTestSupport.h"
#include "tests/usb/UsbTestSupport.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace Frelk::Umockdev::Test
{
namespace
{

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using EKind = Frelk::Test::CProgressLog::EKind;

// The instrument answers at once, or with the delays of a high-speed instrument with NOR flash.
class WholeUpdateTest : public testing::TestWithParam<const char*>
{
protected:
    void SetUp() override { ASSERT_TRUE(CTestbed::IsActive()) << "run this test under umockdev-wrapper"; }

    ~WholeUpdateTest() override
    {
        Engine.reset();
        Port.reset();
        Factory.reset();
    }

    bool PumpUntilMessage(const std::string& message, std::chrono::milliseconds limit)
    {
        return FrelkTest::PumpUntil([&] { return Progress.Contains(EKind::Message, message); }, limit);
    }

    // Where the run's figures go: the test's output, its XML properties and the artifacts folder.
    void Report(const std::string& name, double value)
    {
        const std::string key = std::string(GetParam()) + "_" + name;
        char text[32];
        std::snprintf(text, sizeof text, "%.3f", value);
        RecordProperty(key, text);
        std::cout << key << ": " << text << "\n";
        const char* folder = std::getenv("FRELK_ARTIFACTS_DIR");
        std::ofstream(std::string(folder != nullptr ? folder : ".") + "/libusb-umockdev-update.txt",
                      std::ios::app)
            << key << " " << text << "\n";
    }

    const Orvel::USB::CDeviceFilter MainFilter{{58}, 0};
    CUmockdevBus Bus; // before the factory: libusb starts after the test bed
    Orvel::USB::Test::CCallLog Log;
    Orvel::USB::Test::CEventRecorder Window{Log, false};
    Frelk::Test::CProgressLog Progress;
    std::unique_ptr<Orvel::USB::CFactory> Factory = std::make_unique<Orvel::USB::CFactory>(
        &Window, -1, std::make_unique<LibUsb::CLibUsbPlatform>(TestOptions()));
    std::unique_ptr<Orvel::Port::CPortUSB> Port =
        std::make_unique<Orvel::Port::CPortUSB>(Factory.get(), MainFilter, &Window, 0);
    std::unique_ptr<CUpdateEngine> Engine = std::make_unique<CUpdateEngine>(&Progress, Port.get(), &Progress);
};

TEST_P(WholeUpdateTest, CarriedContainerIsInstalledFromPlugInToConfirmation)
{
    const std::span<const std::uint8_t> carried = CarriedContainer();
    ASSERT_FALSE(carried.empty()) << "the test is linked without the carried container";
    ASSERT_TRUE(Engine->ValidateImage(carried.data(), static_cast<int>(carried.size())));

    Emulator::CInstrumentConfig config;
    config.Timing = *Emulator::CTimingProfile::FromName(GetParam());
    auto& instrument = Bus.AddInstrument(config);
    ASSERT_TRUE(FrelkTest::PumpUntil(
        [&] { return Progress.Contains(EKind::Status, "Your current OS is v0.98."); }, 30s));
    ASSERT_TRUE(FrelkTest::PumpUntil([&] { return !Engine->IsBusy(); }, 30s)) << "the census ends";
    Progress.Clear();

    const Clock::time_point start = Clock::now();
    ASSERT_TRUE(Engine->StartUpdate(carried.data(), static_cast<int>(carried.size())));
    ASSERT_TRUE(PumpUntilMessage("Sending update...", 120s)) << Progress.StatusLine();
    const Clock::time_point sending = Clock::now();
    ASSERT_TRUE(PumpUntilMessage("Restarting...", 300s)) << Progress.StatusLine();
    const Clock::time_point sent = Clock::now();
    ASSERT_TRUE(FrelkTest::PumpUntil([&] { return !Engine->IsBusy(); }, 120s)) << Progress.StatusLine();
    const Clock::time_point end = Clock::now();

    EXPECT_EQ(Progress.Messages(),
              (std::vector<std::string>{
                  "Rebooting to update mode...", "Freeing space for update...", "Sending update...",
                  "Restarting...", "Waiting for reboot to complete...", "Update completed successfully."}));
    EXPECT_EQ(Progress.Count(EKind::Done), 1);
    EXPECT_EQ(Progress.Gauge().back(), 100);

    const Emulator::CInstrumentObservation seen = instrument.Observe();
    EXPECT_TRUE(seen.ImageAccepted);
    EXPECT_EQ(seen.BytesWritten, carried.size());
    EXPECT_EQ(seen.Mode, Emulator::ComponentOs);
    EXPECT_EQ(seen.Os, (Emulator::CFirmwareVersion{100, 534}));
    EXPECT_EQ(seen.Generation, 3u) << "plugged in, back in update mode, back in the new OS";
    EXPECT_EQ(Log.Count("USBEVT_DEVICE_REMOVED"), 2u);
    EXPECT_EQ(Log.Count("PORTEVT_OPENED"), 3u);
    EXPECT_EQ(Log.Count("PORTEVT_ERROR"), 0u);

    const auto seconds = [](Clock::duration duration)
    { return std::chrono::duration<double>(duration).count(); };
    Report("container_bytes", static_cast<double>(carried.size()));
    Report("transfer_seconds", seconds(sent - sending));
    Report("transfer_megabytes_per_second",
           static_cast<double>(carried.size()) / 1e6 / seconds(sent - sending));
    Report("update_seconds", seconds(end - start));
}

INSTANTIATE_TEST_SUITE_P(Timing, WholeUpdateTest, testing::Values("instant", "realistic"),
                         [](const auto& info) { return std::string(info.param); });

} // namespace
} // namespace Frelk::Umockdev::Test

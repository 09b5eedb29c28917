/*
 * Provides helpers for the libusb backend's umockdev tests: a polling wait, options suited to the
 * test bed, and an instrument config carrying only a serial number. The fixture's methods turn an
 * emulated instrument's current node on the umockdev bus into the backend's device path. PathOf
 * feeds Open, which hands that path to a platform's OpenWinUsb. IsListed checks a path against the
 * platform's WinUsb listing.
 */
#include "tests/umockdev/LibUsbTestSupport.h"

#include "external/orvel/usb/platform/libusb/DevicePath.h"

#include <algorithm>
#include <thread>

namespace Frelk::Umockdev::Test
{

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The condition is tested before the deadline is checked. An already true condition returns
    // true even with a zero limit, and the condition gets one last check after the final 1 ms
    // sleep.
    while (!condition())
    {
        if (std::chrono::steady_clock::now() >= deadline)
        {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

LibUsb::CLibUsbOptions TestOptions()
{
    LibUsb::CLibUsbOptions options;
    // WatchSleep off keeps these tests away from any logind. The 50 ms poll period keeps polling
    // tests short, and udev events come from the test bed's control socket.
    options.WatchSleep = false;
    options.PollPeriod = std::chrono::milliseconds(50);
    options.UdevControlSocket = CTestbed::UdevControlSocket();
    return options;
}

Emulator::CInstrumentConfig InstrumentWithSerial(const std::string& serial)
{
    Emulator::CInstrumentConfig config;
    config.SerialNumber = serial;
    return config;
}

void LibUsbFixture::SetUp()
{
    // A fatal failure in SetUp makes gtest skip the test body.
    ASSERT_TRUE(CTestbed::IsActive()) << "run this test under umockdev-wrapper";
}

std::unique_ptr<LibUsb::CLibUsbPlatform> LibUsbFixture::MakePlatform(LibUsb::CLibUsbOptions options)
{
    return std::make_unique<LibUsb::CLibUsbPlatform>(std::move(options));
}

std::string LibUsbFixture::PathOf(const Emulator::CEmulatedInstrument& instrument) const
{
    const std::optional<CUsbDeviceNode> node = Bus.CurrentNode(instrument);
    if (!node)
    {
        // An absent instrument yields an empty path rather than a stale one.
        return {};
    }
    // The node is taken as sitting on a single port, so the chain has one element. For example,
    // bus 1, port 3 and address 5 format as "usb:1-3:5".
    const std::uint8_t ports[] = {node->Port};
    return LibUsb::FormatDevicePath(node->Bus, ports, node->Address);
}

std::unique_ptr<Platform::IWinUsbDevice> LibUsbFixture::Open(Platform::IUsbPlatform& platform,
                                                             const Emulator::CEmulatedInstrument& instrument)
{
    // The device is returned even when opening failed, possibly null. The check is non-fatal, so
    // the caller decides how to go on. The status is printed as its integer value.
    std::unique_ptr<Platform::IWinUsbDevice> device;
    const Platform::CResult opened = platform.OpenWinUsb(PathOf(instrument), device);
    EXPECT_TRUE(opened.IsOk()) << "status " << static_cast<int>(opened.Status) << ", error "
                               << opened.SystemError;
    return device;
}

bool LibUsbFixture::IsListed(Platform::IUsbPlatform& platform, const std::string& path)
{
    const Platform::CInterfaceList list = platform.ListInterfaces(Platform::EInterfaceClass::WinUsb);
    // The match is by exact string among the WinUsb paths only.
    return std::find(list.Paths.begin(), list.Paths.end(), path) != list.Paths.end();
}

} // namespace Frelk::Umockdev::Test

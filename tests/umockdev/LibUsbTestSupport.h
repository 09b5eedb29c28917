// Shared by the libusb backend's tests: a listener that counts notifications on any thread, and
// a fixture with a umockdev bus and libusb platforms on it.
#pragma once

#include "external/orvel/usb/platform/libusb/LibUsbOptions.h"
#include "external/orvel/usb/platform/libusb/LibUsbPlatform.h"
#include "tests/umockdev/UmockdevBus.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace Frelk::Umockdev::Test
{

namespace Platform = Orvel::USB::Platform;
namespace LibUsb = Orvel::USB::Platform::LibUsb;

class CCountingListener final : public Platform::IUsbPlatformListener
{
public:
    void OnDevicesChanged() override { ++Changes; }
    void OnSuspend() override { ++Suspends; }
    void OnResume() override { ++Resumes; }

    std::atomic<int> Changes{0};
    std::atomic<int> Suspends{0};
    std::atomic<int> Resumes{0};
};

// Polls the condition every millisecond; false when the limit passed first.
bool WaitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds limit = std::chrono::milliseconds(5000));

// No sleep watcher, a short poll period for the tests that poll, and the test bed's udev daemon.
LibUsb::CLibUsbOptions TestOptions();

Emulator::CInstrumentConfig InstrumentWithSerial(const std::string& serial);

class LibUsbFixture : public testing::Test
{
protected:
    void SetUp() override;

    // A platform on the bus; the bus must exist before libusb starts.
    std::unique_ptr<LibUsb::CLibUsbPlatform> MakePlatform(LibUsb::CLibUsbOptions options = TestOptions());
    // The path the backend gives the instrument where it is now; empty while it is away.
    std::string PathOf(const Emulator::CEmulatedInstrument& instrument) const;
    std::unique_ptr<Platform::IWinUsbDevice> Open(Platform::IUsbPlatform& platform,
                                                  const Emulator::CEmulatedInstrument& instrument);
    bool IsListed(Platform::IUsbPlatform& platform, const std::string& path);

    CUmockdevBus Bus; // first: platforms go before it
};

} // namespace Frelk::Umockdev::Test

// One owner of the system's sleep: an idle program with an instrument open never holds sleep back,
// and an update's hold lasts while the USB objects open and close the instrument around its
// reboots. (Windows keeps the state per thread and wine for the process; the test reads it back on
// its one thread without changing it.)
#include "app/platform/SleepInhibitor.h"
#include "external/orvel/usb/platform/windows/SystemDevices.h"
#include "external/orvel/usb/platform/windows/WindowsPlatform.h"

#include <gtest/gtest.h>
#include <windows.h>

namespace
{

using namespace Orvel::USB::Platform;

class CNoDevices final : public Windows::ISystemDevices
{
public:
    CInterfaceList ListInterfaces(const GUID&) override { return {}; }
    std::vector<Windows::CInstrumentNode> FindInstruments() override { return {}; }
    HANDLE Open(const std::string&) override { return INVALID_HANDLE_VALUE; }
};

bool SystemRequired()
{
    return (SetThreadExecutionState(0) & ES_SYSTEM_REQUIRED) != 0;
}

// Each test starts from a program that holds nothing.
class Power : public testing::Test
{
protected:
    Power() { SetThreadExecutionState(ES_CONTINUOUS); }
};

TEST_F(Power, AnOpenInstrumentAloneNeverHoldsSleepBack)
{
    Windows::CWindowsPlatform platform(std::make_unique<CNoDevices>());
    platform.SetDevicesOpen(true);
    EXPECT_FALSE(SystemRequired());
    platform.SetDevicesOpen(false);
    EXPECT_FALSE(SystemRequired());
}

TEST_F(Power, AnUpdateKeepsTheSystemAwakeThroughTheInstrumentsReboots)
{
    Windows::CWindowsPlatform platform(std::make_unique<CNoDevices>());
    CSleepInhibitor update("frelk-os-update", "Updating");
    update.Acquire();
    ASSERT_TRUE(update.IsHeld());
    EXPECT_TRUE(SystemRequired());
    for (int reboot = 0; reboot < 2; ++reboot)
    {
        platform.SetDevicesOpen(false);
        EXPECT_TRUE(SystemRequired()) << "reboot " << reboot;
        platform.SetDevicesOpen(true);
        EXPECT_TRUE(SystemRequired()) << "reboot " << reboot;
    }
    update.Release();
    EXPECT_FALSE(SystemRequired());
}

} // namespace

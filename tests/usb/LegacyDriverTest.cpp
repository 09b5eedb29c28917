// The legacy driver's event notification: failures while opening and closing, and a failing
// fetch of event records.
#include "external/orvel/usb/platform/LegacyIoctl.h"
#include "tests/usb/ManagerFixture.h"

namespace Orvel::USB::Test
{
namespace
{

using namespace std::chrono_literals;
using Frelk::Emulator::Bus::CDeviceFaults;
namespace Ioctl = Platform::LegacyIoctl;

// Fixture for legacy-control devices. PlugLegacy plugs one and returns the slot of the first
// arrival, or -1. FailIoControl makes that device fail one IOCTL code, so PlugLegacy must run
// first to set the stored instrument pointer.
class LegacyDriverTest : public CManagerFixture
{
protected:
    std::int32_t PlugLegacy()
    {
        m_instrument = &Plug(Instrument(EDriverKind::LegacyControl));
        return WaitForArrival();
    }

    void FailIoControl(std::uint32_t code)
    {
        CDeviceFaults faults;
        // Each call passes a fresh fault set holding only this one control code.
        faults.FailingIoControls = {code};
        Bus.SetDeviceFaults(*m_instrument, faults);
    }

    Frelk::Emulator::CEmulatedInstrument& Device() { return *m_instrument; }

private:
    Frelk::Emulator::CEmulatedInstrument* m_instrument = nullptr;
};

// One case per control that fails during OpenPort. Name labels the test, FailingControl is the
// control made to fail, and Code is the result code the thrown exception must carry.
struct COpenFailureCase
{
    const char* Name;
    std::uint32_t FailingControl;
    std::int32_t Code;
};

class LegacyOpenFailureTest : public LegacyDriverTest, public testing::WithParamInterface<COpenFailureCase>
{
};

// The open must throw with the case's code and EIO and leave the slot closed. After the faults are
// cleared, a second open must succeed, which shows that the failed attempt left no registration
// behind.
TEST_P(LegacyOpenFailureTest, ClosesTheDeviceAndThrowsTheDriversFailure)
{
    std::int32_t slot = PlugLegacy();
    ASSERT_EQ(slot, 0);
    // Only devices that use driver events touch these controls while opening; the last test shows
    // the other kind.
    ASSERT_TRUE(Manager->GetDeviceInfo(slot)->UsesDriverEvents());
    FailIoControl(GetParam().FailingControl);
    try
    {
        Manager->OpenPort(slot, &Stream, true);
        FAIL() << "opened although the driver failed";
    }
    catch (const XUSBException& e)
    {
        EXPECT_EQ(e.GetResult().Code, GetParam().Code);
        EXPECT_EQ(e.GetResult().OsError, EIO);
    }
    EXPECT_FALSE(Manager->IsOpen(slot));
    Bus.SetDeviceFaults(Device(), {});
    Manager->OpenPort(slot, &Stream, true);
    EXPECT_TRUE(Manager->IsOpen(slot)) << "the failed open left nothing behind";
}

// A failing GetEvent while draining gives ResultInterruptFailed, and a failing RegisterEvent gives
// ResultRegisterEventFailed.
INSTANTIATE_TEST_SUITE_P(
    Controls, LegacyOpenFailureTest,
    testing::Values(COpenFailureCase{"DrainingEvents", Ioctl::GetEvent, ResultInterruptFailed},
                    COpenFailureCase{"RegisteringTheEvent", Ioctl::RegisterEvent, ResultRegisterEventFailed}),
    [](const testing::TestParamInfo<COpenFailureCase>& info) { return info.param.Name; });

TEST_F(LegacyDriverTest, RejectedUnregisterResetsTheSlotAndThrows)
{
    std::int32_t slot = PlugLegacy();
    ASSERT_EQ(slot, 0);
    Manager->OpenPort(slot, &Stream, true);
    // A refused UnregisterEvent still throws, but the close goes through: afterwards the slot is
    // neither open nor used, and its device info is gone.
    FailIoControl(Ioctl::UnregisterEvent);
    try
    {
        Manager->ClosePort(slot);
        FAIL() << "the driver's refusal went unnoticed";
    }
    catch (const XUSBException& e)
    {
        EXPECT_EQ(e.GetResult().Code, ResultUnregisterEventFailed);
        EXPECT_EQ(e.GetResult().OsError, EIO);
    }
    EXPECT_FALSE(Manager->IsOpen(slot));
    EXPECT_FALSE(Manager->IsSlotUsed(slot));
    EXPECT_EQ(Manager->GetDeviceInfo(slot), nullptr);
}

TEST_F(LegacyDriverTest, FailingEventFetchIsReportedAsAnInterruptWithoutData)
{
    std::int32_t slot = PlugLegacy();
    ASSERT_EQ(slot, 0);
    Manager->OpenPort(slot, &Stream, true);
    FailIoControl(Ioctl::GetEvent);
    // With GetEvent failing, this interrupt reaches the stream as an interrupt result with
    // ResultInterruptFailed, EIO, zero length and no data.
    Device().InjectInterrupt(std::vector<std::uint8_t>{1});
    ASSERT_TRUE(WaitFor("interrupt"));
    CLogEntry interrupt = *Log.First("interrupt");
    EXPECT_EQ(interrupt.Result.Code, ResultInterruptFailed);
    EXPECT_EQ(interrupt.Result.OsError, EIO);
    EXPECT_EQ(interrupt.Length, 0u);
    EXPECT_TRUE(interrupt.Data.empty());
}

// LegacySkarn devices do not use driver events, so a failing GetEvent stops neither opening nor
// closing.
TEST_F(LegacyDriverTest, DeviceWithoutDriverEventsOpensWithoutRegistering)
{
    CInstrumentConfig config = Instrument(EDriverKind::LegacySkarn);
    auto& instrument = Plug(config);
    std::int32_t slot = WaitForArrival();
    ASSERT_EQ(slot, 0);
    ASSERT_FALSE(Manager->GetDeviceInfo(slot)->UsesDriverEvents());
    CDeviceFaults faults;
    faults.FailingIoControls = {Ioctl::GetEvent};
    Bus.SetDeviceFaults(instrument, faults);
    Manager->OpenPort(slot, &Stream, true);
    EXPECT_TRUE(Manager->IsOpen(slot));
    Manager->ClosePort(slot);
    EXPECT_FALSE(Manager->IsOpen(slot));
}

} // namespace
} // namespace Orvel::USB::Test

// Finding devices: the debounced scan, devices held by others, partly described devices, the
// slot limit, enumeration failures, removal order, and suspend and resume.
#include "external/orvel/usb/InterfaceClass.h"
#include "external/orvel/usb/platform/PlatformResult.h"
#include "tests/usb/ManagerFixture.h"

#include <cerrno>

namespace Orvel::USB::Test
{
namespace
{

using namespace std::chrono_literals;
using Frelk::Emulator::Bus::CDeviceFaults;

// Uses the manager fixture unchanged; each test works through its emulated bus, manager and event
// log.
class ScanTest : public CManagerFixture
{
};

TEST_F(ScanTest, OneArrivalAQuarterSecondAfterTheLastOfABurstOfChanges)
{
    Plug(Instrument(EDriverKind::WinUsb));
    Clock::time_point lastChange;
    // Four change events 100 ms apart restart the debounce each time, so the single arrival comes
    // at least 250 ms after the last event.
    for (int i = 0; i < 4; ++i)
    {
        RunFor(100ms);
        Bus.RaiseDevicesChanged();
        lastChange = Clock::now();
    }
    ASSERT_EQ(WaitForArrival(), 0);
    auto delay = Log.First("arrived")->Time - lastChange;
    EXPECT_GE(delay, 250ms);
    // The extra 400 ms shows that the burst of changes does not produce a second arrival.
    RunFor(400ms);
    EXPECT_EQ(Log.Count("arrived"), 1u);
    EXPECT_EQ(Manager->GetKnownCount(), 1u);
    ASSERT_NE(Manager->GetDeviceInfo(0), nullptr);
    EXPECT_EQ(Manager->GetDeviceInfo(0)->GetProductId(), 58u);
}

TEST_F(ScanTest, DeviceHeldByAnotherApplicationIsReportedInUseAndNeverArrives)
{
    CInstrumentConfig config = Instrument(EDriverKind::WinUsb);
    config.Faults.HeldByAnotherApplication = true;
    // A device held elsewhere takes slot 0 and gives a device error, but no arrival. Unplugging it
    // still reports a removal for slot 0 and frees that slot.
    auto& instrument = Plug(config);
    ASSERT_TRUE(WaitFor("device-error"));
    CLogEntry error = *Log.First("device-error");
    EXPECT_EQ(error.Slot, 0);
    EXPECT_EQ(error.Result.Code, ResultDeviceInUse);
    EXPECT_EQ(Manager->GetResultText(error.Result), "Device already opened by another application");
    EXPECT_TRUE(Manager->IsSlotUsed(0));
    RunFor(300ms);
    EXPECT_EQ(Log.Count("arrived"), 0u);

    instrument.Unplug();
    ASSERT_TRUE(WaitFor("removed"));
    EXPECT_EQ(Log.First("removed")->Slot, 0);
    EXPECT_FALSE(Manager->IsSlotUsed(0));
}

TEST_F(ScanTest, DeviceTheUserMayNotOpenIsReportedOnceAndNeverArrives)
{
    auto& instrument = Plug(Instrument(EDriverKind::WinUsb));
    CDeviceFaults denied;
    // The platform's open failure becomes ResultOpenFailed, and EACCES stays as its system error.
    denied.OpenFailure = Orvel::USB::Platform::CResult{Orvel::USB::Platform::EStatus::NoPermission, EACCES};
    Bus.SetDeviceFaults(instrument, denied);
    Bus.RaiseDevicesChanged();
    ASSERT_TRUE(WaitFor("device-error"));
    CLogEntry error = *Log.First("device-error");
    EXPECT_EQ(error.Slot, 0);
    EXPECT_EQ(error.Result.Code, ResultOpenFailed);
    EXPECT_EQ(error.Result.OsError, EACCES);
    // Another change event and 400 ms bring no second error, so a device that failed to open is
    // not tried again while it stays plugged.
    Bus.RaiseDevicesChanged();
    RunFor(400ms);
    EXPECT_EQ(Log.Count("device-error"), 1u);
    EXPECT_EQ(Log.Count("arrived"), 0u);
}

TEST_F(ScanTest, UnplugDisconnectsTheOpenStreamBeforeTheRemovalIsReported)
{
    auto& instrument = Plug(Instrument(EDriverKind::LegacyControl));
    std::int32_t slot = WaitForArrival();
    ASSERT_EQ(slot, 0);
    Manager->OpenPort(slot, &Stream, true);
    instrument.Unplug();
    ASSERT_TRUE(WaitFor("removed"));
    // The stream's disconnect comes earlier in the log than the removal, so the stream is already
    // closed when the removal is reported.
    int disconnect = Log.IndexOf("disconnect");
    ASSERT_GE(disconnect, 0);
    EXPECT_LT(disconnect, Log.IndexOf("removed"));
    EXPECT_FALSE(Manager->IsOpen(slot));
    EXPECT_FALSE(Manager->IsSlotUsed(slot));
    EXPECT_EQ(Manager->GetKnownCount(), 0u);
}

TEST_F(ScanTest, PartlyDescribedDeviceIsSilentUntilResumeThenRetried)
{
    CInstrumentConfig config = Instrument(EDriverKind::WinUsb);
    auto& instrument = Plug(config);
    CDeviceFaults stalling;
    // Stalling the listed control request leaves the device only partly described. It becomes
    // known and keeps slot 0, but it is never reported as arrived.
    stalling.StallingControlRequests = {4};
    Bus.SetDeviceFaults(instrument, stalling);
    Bus.RaiseDevicesChanged();
    ASSERT_TRUE(WaitUntil([&] { return Manager->GetKnownCount() == 1; }));
    RunFor(400ms);
    EXPECT_EQ(Log.Count("arrived"), 0u);
    EXPECT_TRUE(Manager->IsSlotUsed(0)) << "kept silently in its slot";

    // Outside a resume it is not tried again, even when it would now answer.
    Bus.SetDeviceFaults(instrument, {});
    Bus.RaiseDevicesChanged();
    RunFor(400ms);
    EXPECT_EQ(Log.Count("arrived"), 0u);

    // The stall is restored before the suspend so that the resume scans meet it again. While
    // Resuming, such a device is forgotten instead of kept, so once the fault is cleared the next
    // scan finds it as new.
    Bus.SetDeviceFaults(instrument, stalling);
    Bus.RaiseSuspend();
    ASSERT_TRUE(WaitFor("removed"));
    Bus.RaiseResume();
    ASSERT_TRUE(WaitUntil([&] { return Manager->GetState() == CUSBMan::EState::Resuming; }));
    RunFor(1300ms);
    EXPECT_EQ(Log.Count("arrived"), 0u);
    EXPECT_EQ(Manager->GetKnownCount(), 0u) << "forgotten while resuming, so the next scan tries again";
    EXPECT_FALSE(Manager->IsSlotUsed(0));

    Bus.SetDeviceFaults(instrument, {});
    EXPECT_GE(WaitForArrival(), 0);
}

TEST_F(ScanTest, SuspendRemovesEveryDeviceAndResumeFindsThemAgainWithinASecond)
{
    Plug(Instrument(EDriverKind::WinUsb, "A"));
    Plug(Instrument(EDriverKind::LegacyControl, "B"));
    ASSERT_GE(WaitForArrival(2), 0);
    // Opening slot 0 before the suspend lets the test check that the stream is disconnected before
    // the removals are logged.
    Manager->OpenPort(0, &Stream, true);

    Bus.RaiseSuspend();
    ASSERT_TRUE(WaitFor("removed", 2));
    EXPECT_LT(Log.IndexOf("disconnect"), Log.IndexOf("removed"));
    EXPECT_FALSE(Manager->IsSlotUsed(0));
    EXPECT_FALSE(Manager->IsSlotUsed(1));
    EXPECT_EQ(Manager->GetKnownCount(), 0u);

    Bus.RaiseResume();
    Clock::time_point resumed = Clock::now();
    ASSERT_TRUE(WaitFor("arrived", 4, 5000ms)) << "found by the once-a-second scans of a resume";
    // Index 2 is the first arrival after the resume, because the first two came before the
    // suspend.
    EXPECT_GE(Log.All("arrived")[2].Time - resumed, 1000ms) << "nothing but those scans looks for them";
    EXPECT_EQ(Manager->GetState(), CUSBMan::EState::Resuming);
}

TEST_F(ScanTest, TwentyFirstDeviceIsNeverReportedAndStaysKnown)
{
    std::vector<Frelk::Emulator::CEmulatedInstrument*> instruments;
    // Twenty slots are available: the 21st device becomes known by its path, but it gets no slot
    // and so no arrival.
    for (int i = 0; i < 21; ++i)
    {
        instruments.push_back(&Plug(Instrument(EDriverKind::WinUsb, "S" + std::to_string(i))));
    }
    ASSERT_GE(WaitForArrival(20), 0);
    RunFor(300ms);
    EXPECT_EQ(Log.Count("arrived"), 20u);
    EXPECT_EQ(Manager->GetKnownCount(), 21u);

    // Unplugging the first device frees its slot. The 21st still does not take that slot on the
    // next scan, because its path is already known.
    instruments[0]->Unplug();
    ASSERT_TRUE(WaitFor("removed"));
    Bus.RaiseDevicesChanged();
    RunFor(400ms);
    EXPECT_EQ(Log.Count("arrived"), 20u) << "its path is known, so it is not new";
    EXPECT_FALSE(Manager->IsSlotUsed(Log.First("removed")->Slot));

    instruments[20]->Unplug();
    RunFor(400ms);
    EXPECT_EQ(Log.Count("removed"), 1u);
    EXPECT_EQ(Manager->GetKnownCount(), 20u) << "a path without a slot is never removed";
}

TEST_F(ScanTest, EnumerationFailureIsReportedAndTheOtherClassesStillScanned)
{
    Plug(Instrument(EDriverKind::LegacyControl));
    // Listing of the WinUsb class is made to fail with EIO. The manager reports
    // ResultBuildDeviceListFailed with that error and still finds the legacy instrument in slot 0.
    Bus.FailListing(Platform::EInterfaceClass::WinUsb, 1, EIO);
    Bus.RaiseDevicesChanged();
    ASSERT_EQ(WaitForArrival(), 0);
    ASSERT_GE(Log.Count("manager-error"), 1u);
    CLogEntry error = *Log.First("manager-error");
    EXPECT_EQ(error.Result.Code, ResultBuildDeviceListFailed);
    EXPECT_EQ(error.Result.OsError, EIO);
    EXPECT_EQ(Manager->GetResultText(error.Result),
              "BuildDeviceList failed: " + PlatformSession->SystemErrorText(EIO));
}

TEST_F(ScanTest, SlotsAreStableAndTheLowestFreeOneIsReused)
{
    auto& first = Plug(Instrument(EDriverKind::WinUsb, "A"));
    Plug(Instrument(EDriverKind::WinUsb, "B"));
    ASSERT_GE(WaitForArrival(2), 0);
    // A leaves slot 0 while B keeps slot 1. Plugging A again gives the third arrival, in slot 0,
    // the lowest free slot.
    first.Unplug();
    ASSERT_TRUE(WaitFor("removed"));
    EXPECT_EQ(Log.First("removed")->Slot, 0);
    EXPECT_TRUE(Manager->IsSlotUsed(1));
    first.Plug();
    ASSERT_EQ(WaitForArrival(3), 0);
}

} // namespace
} // namespace Orvel::USB::Test

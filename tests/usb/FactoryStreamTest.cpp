// The factory's device events and texts, and the duplex stream: opening at once or on arrival,
// picking a device, disconnecting and reopening.
#include "external/orvel/usb/StreamDuplex.h"
#include "tests/usb/TransportFixture.h"

namespace Orvel::USB::Test
{
namespace
{

using namespace std::chrono_literals;

class FactoryStreamTest : public CTransportFixture
{
};

// With no stream created, a WinUsb instrument's arrival reaches the window log with slot 0 and no
// text, and its removal carries the same slot.
TEST_F(FactoryStreamTest, ArrivalAndRemovalReachTheWindowWithTheSlot)
{
    auto& instrument = Plug(Instrument(EDriverKind::WinUsb));
    ASSERT_TRUE(WaitFor("USBEVT_DEVICE_ARRIVED"));
    CLogEntry arrived = *Log.First("USBEVT_DEVICE_ARRIVED");
    EXPECT_EQ(arrived.Slot, 0);
    EXPECT_TRUE(arrived.Text.empty());
    instrument.Unplug();
    ASSERT_TRUE(WaitFor("USBEVT_DEVICE_REMOVED"));
    EXPECT_EQ(Log.First("USBEVT_DEVICE_REMOVED")->Slot, 0);
}

TEST_F(FactoryStreamTest, DeviceInUseIsReportedWithItsTextAndNeverArrives)
{
    CInstrumentConfig config = Instrument(EDriverKind::LegacyControl);
    config.Faults.HeldByAnotherApplication = true;
    auto& instrument = Plug(config);
    ASSERT_TRUE(WaitFor("USBEVT_DEVICE_IN_USE"));
    CLogEntry inUse = *Log.First("USBEVT_DEVICE_IN_USE");
    EXPECT_EQ(inUse.Slot, 0);
    EXPECT_EQ(inUse.Text, "Device already opened by another application");
    // This gives a wrongly sent arrival time to show up before the count is checked.
    RunFor(300ms);
    EXPECT_EQ(Log.Count("USBEVT_DEVICE_ARRIVED"), 0u);
    instrument.Unplug();
    EXPECT_TRUE(WaitFor("USBEVT_DEVICE_REMOVED"));
}

TEST_F(FactoryStreamTest, ManagerErrorsAreDeviceErrorsOfNoParticularSlot)
{
    // The LegacyTrace class fails to list once with EIO. That becomes a device error with
    // NoDeviceSlot, and its text joins a fixed prefix with the platform's own text for EIO.
    Bus.FailListing(Platform::EInterfaceClass::LegacyTrace, 1, EIO);
    ASSERT_TRUE(WaitFor("USBEVT_DEVICE_ERROR"));
    CLogEntry error = *Log.First("USBEVT_DEVICE_ERROR");
    EXPECT_EQ(error.Slot, NoDeviceSlot);
    EXPECT_EQ(error.Text, wxString("BuildDeviceList failed: " + Bus.CreatePlatform()->SystemErrorText(EIO)));
}

TEST_F(FactoryStreamTest, CreateStreamOpensTheFirstMatchingDeviceThatIsStillThere)
{
    auto& first = Plug(Instrument(EDriverKind::WinUsb, "A"));
    Plug(Instrument(EDriverKind::LegacyControl, "B"));
    ASSERT_TRUE(WaitFor("USBEVT_DEVICE_ARRIVED", 2));
    // Slot 0 is gone before the stream is created, so the stream has to skip it and open B in slot
    // 1.
    first.Unplug();
    ASSERT_TRUE(WaitFor("USBEVT_DEVICE_REMOVED"));

    CCallLog streamLog;
    CEventRecorder port(streamLog, false);
    std::unique_ptr<CStreamDuplex> stream = Factory->CreateStream(MainFilter, &port, -1, false);
    ASSERT_NE(stream, nullptr);
    EXPECT_TRUE(stream->IsOpen());
    EXPECT_EQ(stream->GetDevice(), 1);
    ASSERT_TRUE(WaitUntil([&] { return streamLog.Count("USBEVT_STREAM_OPENED") == 1; }));
    EXPECT_EQ(streamLog.First("USBEVT_STREAM_OPENED")->Slot, 1);
    EXPECT_EQ(stream->GetFilter().GetProductIds(), std::vector<std::int32_t>{58});
    EXPECT_EQ(stream->GetFilter().GetInterfaceKind(), 0)
        << "after a replug it accepts the same kind of device";
}

TEST_F(FactoryStreamTest, PassiveCreateWithoutDeviceGivesNoStream)
{
    // With the last argument true and no device present, no stream is made. With false, the
    // factory returns a closed stream that has no slot and waits for an arrival.
    EXPECT_EQ(Factory->CreateStream(MainFilter, &Window, -1, true), nullptr);
    std::unique_ptr<CStreamDuplex> waiting = Factory->CreateStream(MainFilter, &Window, -1, false);
    ASSERT_NE(waiting, nullptr);
    EXPECT_FALSE(waiting->IsOpen());
    EXPECT_EQ(waiting->GetDevice(), CStreamDuplex::NoSlot);
}

TEST_F(FactoryStreamTest, WaitingStreamOpensAMatchingArrivalAndWaitsAgainAfterUnplug)
{
    CCallLog streamLog;
    CEventRecorder port(streamLog, false);
    std::unique_ptr<CStreamDuplex> stream = Factory->CreateStream(MainFilter, &port, -1, false);
    ASSERT_NE(stream, nullptr);

    CInstrumentConfig other = Instrument(EDriverKind::WinUsb, "other");
    // Product id 12 does not match the stream's filter, so the arrival passes on to the window and
    // the stream stays closed.
    other.ProductId = 12;
    Plug(other);
    ASSERT_TRUE(WaitFor("USBEVT_DEVICE_ARRIVED"))
        << "a device the stream does not want goes on down the chain";
    EXPECT_FALSE(stream->IsOpen());

    auto& instrument = Plug(Instrument(EDriverKind::WinUsb, "mine"));
    ASSERT_TRUE(WaitUntil([&] { return streamLog.Count("USBEVT_STREAM_OPENED") == 1; }));
    EXPECT_TRUE(stream->IsOpen());
    EXPECT_EQ(stream->GetDevice(), 1);
    // Only the unwanted device's arrival is in the window log; the matching one went to the stream
    // instead.
    EXPECT_EQ(Log.Count("USBEVT_DEVICE_ARRIVED"), 1u) << "the stream consumed the arrival it opened";

    // Unplugging closes the stream with slot 1 and resets its device to NoSlot, and the removal
    // still reaches the window.
    instrument.Unplug();
    ASSERT_TRUE(WaitUntil([&] { return streamLog.Count("USBEVT_STREAM_CLOSED") == 1; }));
    EXPECT_EQ(streamLog.First("USBEVT_STREAM_CLOSED")->Slot, 1);
    EXPECT_EQ(stream->GetDevice(), CStreamDuplex::NoSlot);
    ASSERT_TRUE(WaitFor("USBEVT_DEVICE_REMOVED"));

    // Replugging the same instrument reopens the stream that is still waiting, so OPENED counts 2.
    instrument.Plug();
    ASSERT_TRUE(WaitUntil([&] { return streamLog.Count("USBEVT_STREAM_OPENED") == 2; }));
    EXPECT_TRUE(stream->IsOpen());
}

TEST_F(FactoryStreamTest, DisabledStreamSwallowsArrivalsWithoutOpening)
{
    CCallLog streamLog;
    CEventRecorder port(streamLog, false);
    std::unique_ptr<CStreamDuplex> stream = Factory->CreateStream(MainFilter, &port, -1, false);
    // A disabled stream still takes the arrival. The manager knows the device, but no ARRIVED
    // reaches the window and the stream stays closed; RunFor leaves time for late events.
    stream->SetEnabled(false);
    Plug(Instrument(EDriverKind::WinUsb));
    ASSERT_TRUE(
        WaitUntil([&] { return Manager().GetDeviceInfo(0) != nullptr && Manager().GetKnownCount() == 1; }));
    RunFor(200ms);
    EXPECT_FALSE(stream->IsOpen());
    EXPECT_EQ(Log.Count("USBEVT_DEVICE_ARRIVED"), 0u);
}

TEST_F(FactoryStreamTest, StreamOpeningAFailingDeviceReportsAStreamErrorAndStaysClosed)
{
    auto& instrument = Plug(Instrument(EDriverKind::WinUsb));
    ASSERT_TRUE(WaitFor("USBEVT_DEVICE_ARRIVED"));
    // The open fault is set after the arrival, so the device is listed normally and only the
    // stream's attempt to open it fails with EIO.
    Frelk::Emulator::Bus::CDeviceFaults faults;
    faults.OpenFailure = Platform::CResult{Platform::EStatus::Failed, EIO};
    Bus.SetDeviceFaults(instrument, faults);
    CCallLog streamLog;
    CEventRecorder port(streamLog, false);
    std::unique_ptr<CStreamDuplex> stream = Factory->CreateStream(MainFilter, &port, -1, false);
    // The error comes through the stream's own recorder, not the window log, and carries
    // ResultOpenFailed with the OS error EIO.
    ASSERT_TRUE(WaitUntil([&] { return streamLog.Count("USBEVT_STREAM_ERROR") == 1; }));
    CLogEntry error = *streamLog.First("USBEVT_STREAM_ERROR");
    EXPECT_EQ(error.Result.Code, ResultOpenFailed);
    EXPECT_EQ(error.Result.OsError, EIO);
    EXPECT_FALSE(stream->IsOpen());
    EXPECT_EQ(stream->GetDevice(), 0) << "the slot stays set";
}

} // namespace
} // namespace Orvel::USB::Test

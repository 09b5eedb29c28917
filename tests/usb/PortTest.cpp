// The USB port: broadcasts to its protocols, the in-use retry, sends and their confirmations,
// frame and transport errors, and the mapping between USB results and port errors.
#include "external/orvel/usb/StreamDuplex.h"
#include "tests/usb/TransportFixture.h"

namespace Orvel::USB::Test
{
namespace
{

using namespace std::chrono_literals;
using Orvel::Port::CPortUSB;
using Torva::Port::CPortError;

// Adds only a helper that joins plugging with the wait for the opened event, for tests that need
// an open link before they start.
class PortTest : public CTransportFixture
{
protected:
    // Plugs an instrument and waits until the port has it open.
    Frelk::Emulator::CEmulatedInstrument& PlugAndOpen(const CInstrumentConfig& config)
    {
        auto& instrument = Plug(config);
        // EXPECT rather than ASSERT because gtest's ASSERT macros only work in functions returning
        // void; a missed open is recorded and the test goes on.
        EXPECT_TRUE(WaitFor("PORTEVT_OPENED"));
        return instrument;
    }
};

// Follows one registered protocol's open and close counters alongside the window posts, across a
// plug, an unplug and a replug of the same instrument.
TEST_F(PortTest, OpeningAndClosingAreBroadcastAndPostedToTheWindow)
{
    CreatePort();
    CRecordingCtrl ctrl(Port.get());
    Port->Register(&ctrl);
    EXPECT_EQ(ctrl.Opened, 0) << "registering while closed does not announce anything";
    auto& instrument = PlugAndOpen(Instrument(EDriverKind::WinUsb));
    EXPECT_EQ(ctrl.Opened, 1);
    EXPECT_EQ(Log.First("PORTEVT_OPENED")->Text, "Frelk Solen 3");
    EXPECT_EQ(Port->GetMaxMsgSize(), 49152u);
    EXPECT_EQ(Port->GetDeviceInfo()->GetProductId(), 58u);

    // After the unplug the port posts its closing, and the manager's removal still reaches the
    // window log, so the port does not swallow it as it does the in-use report.
    instrument.Unplug();
    ASSERT_TRUE(WaitFor("PORTEVT_CLOSED"));
    EXPECT_EQ(ctrl.Closed, 1);
    EXPECT_FALSE(Port->IsOpen());
    EXPECT_TRUE(WaitFor("USBEVT_DEVICE_REMOVED"));

    instrument.Plug();
    // The count of 2 waits for a second opened entry, because the one from the first plug stays in
    // the log.
    ASSERT_TRUE(WaitFor("PORTEVT_OPENED", 2));
    EXPECT_EQ(ctrl.Opened, 2);
    Port->Unregister(&ctrl);
}

TEST_F(PortTest, RegisteringWhileOpenAnnouncesTheOpenLinkAtOnce)
{
    // The instrument is plugged and its arrival awaited before the port exists, so the port has to
    // take up an already known device when it is created.
    Plug(Instrument(EDriverKind::LegacyControl));
    ASSERT_TRUE(WaitFor("USBEVT_DEVICE_ARRIVED"));
    CreatePort();
    ASSERT_TRUE(Port->IsOpen()) << "a port created while the instrument is there opens it at once";
    EXPECT_EQ(Port->GetMaxMsgSize(), 49152u);
    CRecordingCtrl ctrl(Port.get());
    Port->Register(&ctrl);
    // The open link is reported to the new protocol during Register itself, with no event to wait
    // for.
    EXPECT_EQ(ctrl.Opened, 1);
    Port->Unregister(&ctrl);
}

TEST_F(PortTest, PassivePortWithoutDeviceHasAnAllZeroDescription)
{
    // With CreatePort(1) and nothing plugged, GetDeviceInfo still returns a description instead of
    // null, with every field zero or empty, and SwitchDevice reports failure.
    CreatePort(1);
    EXPECT_FALSE(Port->IsOpen());
    const CUSBDeviceInfo* info = Port->GetDeviceInfo();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->GetProductId(), 0u);
    EXPECT_EQ(info->GetInterfaceKind(), 0);
    EXPECT_EQ(info->GetMaxMsgSize(), 0u);
    EXPECT_TRUE(info->GetProduct().empty());
    EXPECT_FALSE(Port->SwitchDevice());
}

TEST_F(PortTest, DeviceInUseLeadsToAccessDeniedHalfASecondLater)
{
    CreatePort();
    CCallLog chainLog;
    // This recorder goes on the factory's handler chain with its own log, so it sees the in-use
    // report that never reaches the window log.
    CEventRecorder front(chainLog, true);
    Factory->AddHandler(&front);
    CInstrumentConfig config = Instrument(EDriverKind::WinUsb);
    config.Faults.HeldByAnotherApplication = true;
    Plug(config);
    ASSERT_TRUE(WaitFor("PORTEVT_ACCESS_DENIED"));
    CLogEntry denied = *Log.First("PORTEVT_ACCESS_DENIED");
    EXPECT_EQ(denied.Text, "Access denied");
    EXPECT_EQ(denied.Slot, 0);
    ASSERT_EQ(chainLog.Count("USBEVT_DEVICE_IN_USE"), 1u);
    // The gap runs from the in-use report in the chain's log to the denial in the window's log, so
    // the port waits at least RetryDelay before it denies access.
    EXPECT_GE(denied.Time - chainLog.First("USBEVT_DEVICE_IN_USE")->Time, CPortUSB::RetryDelay);
    EXPECT_EQ(Log.Count("USBEVT_DEVICE_IN_USE"), 0u) << "the port consumes the in-use report";
    EXPECT_EQ(Log.Count("USBEVT_DEVICE_ARRIVED"), 0u);
    EXPECT_FALSE(Port->IsOpen());
    Factory->RemoveHandler(&front);
}

// With the port already open on "mine", the in-use report for a second instrument in slot 1 is not
// the port's device. It reaches the window log unchanged, and no denial follows even 200 ms past
// the retry delay.
TEST_F(PortTest, InUseReportOfAnotherDeviceIsPassedOnWithoutRetry)
{
    CreatePort();
    PlugAndOpen(Instrument(EDriverKind::WinUsb, "mine"));
    CInstrumentConfig held = Instrument(EDriverKind::WinUsb, "held");
    held.Faults.HeldByAnotherApplication = true;
    Plug(held);
    ASSERT_TRUE(WaitFor("USBEVT_DEVICE_IN_USE"));
    EXPECT_EQ(Log.First("USBEVT_DEVICE_IN_USE")->Slot, 1);
    RunFor(CPortUSB::RetryDelay + 200ms);
    EXPECT_EQ(Log.Count("PORTEVT_ACCESS_DENIED"), 0u);
    EXPECT_TRUE(Port->IsOpen());
}

TEST_F(PortTest, OnSentConfirmsOnlyQueuedWritesOfProtocolsStillRegistered)
{
    CreatePort();
    PlugAndOpen(Instrument(EDriverKind::LegacyControl));
    CRecordingCtrl kept(Port.get());
    Port->Register(&kept);
    // A queued send returns a non-negative sequence number, and the later sent confirmation
    // carries exactly that number.
    std::int32_t sequence = kept.SendVersionQuery();
    ASSERT_GE(sequence, 0);
    ASSERT_TRUE(WaitUntil([&] { return !kept.Sent.empty() && !kept.Modes.empty(); }));
    EXPECT_EQ(kept.Sent, std::vector<std::uint32_t>{static_cast<std::uint32_t>(sequence)});

    // The blocking send returns 0 here. Its reply still arrives as a second mode, but it adds no
    // sent confirmation.
    EXPECT_EQ(kept.SendVersionQuery(true), 0);
    ASSERT_TRUE(WaitUntil([&] { return kept.Modes.size() == 2; }));
    RunFor(100ms);
    EXPECT_EQ(kept.Sent.size(), 1u) << "a blocking write is not confirmed";

    // The write goes out while only gone is registered, and gone is unregistered again before it
    // completes. Its confirmation then reaches neither protocol, while the reply, a third mode,
    // still reaches kept.
    Port->Unregister(&kept);
    CRecordingCtrl gone(Port.get());
    Port->Register(&gone);
    gone.SendVersionQuery();
    Port->Unregister(&gone);
    Port->Register(&kept);
    ASSERT_TRUE(WaitUntil([&] { return kept.Modes.size() == 3; }));
    RunFor(100ms);
    EXPECT_TRUE(gone.Sent.empty());
    EXPECT_EQ(kept.Sent.size(), 1u);
    Port->Unregister(&kept);
}

TEST_F(PortTest, ReceivedFrameWithAWrongLengthIsAFrameError)
{
    CreatePort();
    CInstrumentConfig config = Instrument(EDriverKind::WinUsb);
    // The instrument is set to answer with a frame of the wrong length. The port turns that into
    // port code 3 with no system detail and decodes no reply, so Modes stays empty.
    config.Faults.ReplyFaults = {{{7, 0, 1}, Frelk::Emulator::EReplyFault::WrongLength}};
    PlugAndOpen(config);
    CRecordingCtrl ctrl(Port.get());
    Port->Register(&ctrl);
    ctrl.SendVersionQuery();
    ASSERT_TRUE(WaitFor("PORTEVT_ERROR"));
    EXPECT_EQ(Log.First("PORTEVT_ERROR")->Text, "Buffer size error");
    ASSERT_EQ(ctrl.Errors.size(), 1u);
    EXPECT_EQ(ctrl.Errors[0].Code, 3);
    EXPECT_EQ(ctrl.Errors[0].Detail, 0);
    EXPECT_TRUE(ctrl.Modes.empty());
    Port->Unregister(&ctrl);
}

TEST_F(PortTest, FailedQueuedWriteOnALegacyDeviceIsPortCode20)
{
    CreatePort();
    CInstrumentConfig config = Instrument(EDriverKind::LegacyControl);
    // With MaxMsgSize set to 16, the queued write of the version query fails. It arrives as port
    // code 20 with a nonzero system error, and both the window log and the protocol's GetErrorText
    // give the fixed prefix plus the platform's text for that error.
    config.MaxMsgSize = 16;
    PlugAndOpen(config);
    CRecordingCtrl ctrl(Port.get());
    Port->Register(&ctrl);
    ctrl.SendVersionQuery();
    ASSERT_TRUE(WaitFor("PORTEVT_ERROR"));
    ASSERT_EQ(ctrl.Errors.size(), 1u);
    EXPECT_EQ(ctrl.Errors[0].Code, 20);
    ASSERT_NE(ctrl.Errors[0].Detail, 0);
    std::string systemText = Bus.CreatePlatform()->SystemErrorText(ctrl.Errors[0].Detail);
    EXPECT_EQ(Log.First("PORTEVT_ERROR")->Text, wxString("Bulk pipe write failed: " + systemText));
    EXPECT_EQ(ctrl.GetErrorText(ctrl.Errors[0]), "Bulk pipe write failed: " + systemText);
    EXPECT_TRUE(ctrl.Sent.empty());
    Port->Unregister(&ctrl);
}

TEST_F(PortTest, SendWithoutStreamReportsAWriteFailure)
{
    // Without a device there is no stream: the queued send returns -1 and the blocking send
    // returns 1, and each is also reported as an error.
    CreatePort(1);
    CRecordingCtrl ctrl(Port.get());
    Port->Register(&ctrl);
    EXPECT_EQ(ctrl.SendVersionQuery(), -1);
    EXPECT_EQ(ctrl.SendVersionQuery(true), 1);
    ASSERT_EQ(ctrl.Errors.size(), 2u);
    EXPECT_EQ(ctrl.Errors[0].Code, 20);
    Port->Unregister(&ctrl);
}

// One row of the mapping: the port code a USB code becomes, and the USB code that port code turns
// back into. The two differ where several USB codes share one port code.
struct CMappingCase
{
    std::int32_t UsbCode;
    std::int32_t PortCode;
    std::int32_t BackToUsb;
};

class PortErrorMappingTest : public testing::TestWithParam<CMappingCase>
{
};

TEST_P(PortErrorMappingTest, MapsBothWays)
{
    const CMappingCase& c = GetParam();
    // The detail 31 goes with every code, to check that the system error passes unchanged in both
    // directions.
    CPortError error = CPortUSB::ToPortError({c.UsbCode, 31});
    EXPECT_EQ(error.Code, c.PortCode);
    EXPECT_EQ(error.Detail, 31);
    CUSBResult back = CPortUSB::ToUSBResult(error);
    EXPECT_EQ(back.Code, c.BackToUsb);
    EXPECT_EQ(back.OsError, 31);
}

// From the rows, USB codes 1 to 32 become port codes 13 to 44, so 8 becomes 20 and goes back to 8.
// Code 0 stays 0, while 33, 34 and -5 all become 45, which goes back only to 34.
INSTANTIATE_TEST_SUITE_P(Codes, PortErrorMappingTest,
                         testing::Values(CMappingCase{0, 0, 0}, CMappingCase{1, 13, 1},
                                         CMappingCase{7, 19, 7}, CMappingCase{8, 20, 8},
                                         CMappingCase{9, 21, 9}, CMappingCase{19, 31, 19},
                                         CMappingCase{32, 44, 32}, CMappingCase{33, 45, 34},
                                         CMappingCase{34, 45, 34}, CMappingCase{-5, 45, 34}));

TEST_F(PortTest, PortErrorTextsComeFromTheUsbResults)
{
    CreatePort();
    auto platform = Bus.CreatePlatform();
    // Port codes 19, 21 and 13 match USB codes 7, 9 and 1, so they end with the platform's text
    // for the detail. Code 14 matches USB 2, which has fixed text. Code 45 goes back to 34,
    // "Unknown result". Code 12 also gives "Unknown result", while code 3, the frame error, has
    // its own text.
    const std::pair<CPortError, std::string> cases[] = {
        {{19, 5}, "Bulk pipe read failed: " + platform->SystemErrorText(5)},
        {{21, 5}, "Interrupt pipe read failed: " + platform->SystemErrorText(5)},
        {{13, 5}, "Unable to open device: " + platform->SystemErrorText(5)},
        {{14, 0}, "Device already opened by another application"},
        {{45, 0}, "Unknown result"},
        {{12, 0}, "Unknown result"},
        {{0, 0}, "Success"},
        {{3, 0}, "Buffer size error"},
    };
    for (const auto& [error, text] : cases)
    {
        EXPECT_EQ(Port->GetErrorText(error), text) << "port code " << error.Code;
    }
}

} // namespace
} // namespace Orvel::USB::Test

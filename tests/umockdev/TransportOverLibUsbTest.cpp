// The USB transport on the libusb backend under umockdev: the factory describes arriving
// instruments through libusb, the port talks to them, and instruments that are held elsewhere or
// leave in the middle of a conversation are handled as on the emulated bus.
#include "external/orvel/port/PortUSB.h"
#include "external/orvel/usb/Factory.h"
#include "tests/umockdev/LibUsbTestSupport.h"
#include "tests/usb/TransportFixture.h"

namespace Frelk::Umockdev::Test
{
namespace
{

using namespace std::chrono_literals;
using Orvel::USB::Test::CCallLog;
using Orvel::USB::Test::CEventRecorder;
using Orvel::USB::Test::CRecordingCtrl;
using Orvel::USB::Test::WaitUntil;

// Gives each test a libusb-backed factory at once. The port comes later through CreatePort, so
// tests that only watch factory events never open the instrument. Events are checked through the
// call log that Window fills.
class LibUsbTransportTest : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(CTestbed::IsActive()) << "run this test under umockdev-wrapper"; }

    // The port was made from Factory.get(), so it has to go before the factory.
    ~LibUsbTransportTest() override
    {
        Port.reset();
        Factory.reset();
    }

    // Also used for a second, independent factory that stands for another copy of the program.
    std::unique_ptr<Orvel::USB::CFactory> MakeFactory(wxEvtHandler& window)
    {
        return std::make_unique<Orvel::USB::CFactory>(
            &window, -1, std::make_unique<LibUsb::CLibUsbPlatform>(TestOptions()));
    }

    void CreatePort()
    {
        Port = std::make_unique<Orvel::Port::CPortUSB>(Factory.get(), MainFilter, &Window, 0);
    }

    // Waits up to 10s until the log holds at least count entries named what. Counts are
    // cumulative, so a second event needs count 2.
    bool WaitFor(const std::string& what, std::size_t count = 1)
    {
        return WaitUntil([&] { return Log.Count(what) >= count; }, 10s);
    }

    const Orvel::USB::CDeviceFilter MainFilter{{58}, 0};
    CUmockdevBus Bus; // before the factory: libusb starts after the test bed
    CCallLog Log;
    // Declared before Factory, because members are built in declaration order and the factory
    // keeps &Window.
    CEventRecorder Window{Log, false};
    std::unique_ptr<Orvel::USB::CFactory> Factory = MakeFactory(Window);
    std::unique_ptr<Orvel::Port::CPortUSB> Port;
};

TEST_F(LibUsbTransportTest, ArrivingInstrumentIsDescribedThroughLibusb)
{
    Emulator::CInstrumentConfig config = InstrumentWithSerial("FS3-042");
    config.HardwareRevision = 4;
    config.Mode = Emulator::ComponentUpdate;
    Bus.AddInstrument(config);
    // The product, manufacturer and serial below come from the descriptors of the umockdev record,
    // as libusb reads them. The mode, revision and versions match the configured instrument.
    ASSERT_TRUE(WaitFor("USBEVT_DEVICE_ARRIVED"));
    const Orvel::USB::CUSBDeviceInfo* info =
        Factory->GetManager()->GetDeviceInfo(Log.First("USBEVT_DEVICE_ARRIVED")->Slot);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->GetProduct(), "Frelk Solen 3");
    EXPECT_EQ(info->GetFields().Manufacturer, "Ostrel Audio AB");
    EXPECT_EQ(info->GetFields().SerialNumber, "FS3-042");
    EXPECT_EQ(info->GetProductId(), 58u);
    EXPECT_EQ(info->GetInterfaceKind(), 0);
    EXPECT_EQ(info->GetMode(), Emulator::ComponentUpdate);
    EXPECT_EQ(info->GetHardwareRevision(), 4);
    EXPECT_EQ(info->GetOsVersion(), 98);
    EXPECT_EQ(info->GetOsBuild(), 500);
    EXPECT_EQ(info->GetMaxMsgSize(), 49152u);
    EXPECT_FALSE(info->IsInUse());
}

TEST_F(LibUsbTransportTest, PortOpensTheInstrumentAndGetsAnswers)
{
    CreatePort();
    CRecordingCtrl ctrl(Port.get());
    Port->Register(&ctrl);
    auto& instrument = Bus.AddInstrument({});
    ASSERT_TRUE(WaitFor("PORTEVT_OPENED"));
    EXPECT_EQ(Log.First("PORTEVT_OPENED")->Text, "Frelk Solen 3");
    EXPECT_EQ(Port->GetMaxMsgSize(), 49152u);
    for (int i = 0; i < 3; ++i)
    {
        // Three queries, the second with true as its argument. Each must come back with mode 0,
        // and the instrument must see three frames.
        ASSERT_GE(ctrl.SendVersionQuery(i == 1), 0);
    }
    ASSERT_TRUE(WaitUntil([&] { return ctrl.Modes.size() == 3; }, 10s));
    EXPECT_EQ(ctrl.Modes, (std::vector<std::uint32_t>{0, 0, 0}));
    EXPECT_TRUE(ctrl.Errors.empty());
    EXPECT_EQ(instrument.Observe().Frames.size(), 3u);
    Port->Unregister(&ctrl);
}

TEST_F(LibUsbTransportTest, InstrumentHeldByAnotherApplicationIsInUse)
{
    Emulator::CInstrumentConfig config;
    config.Faults.HeldByAnotherApplication = true;
    Bus.AddInstrument(config);
    ASSERT_TRUE(WaitFor("USBEVT_DEVICE_IN_USE"));
    EXPECT_EQ(Log.First("USBEVT_DEVICE_IN_USE")->Text, "Device already opened by another application");
    // Waits a while so that a late arrival would show. A held instrument is reported only as in
    // use.
    Orvel::USB::Test::RunFor(300ms);
    EXPECT_EQ(Log.Count("USBEVT_DEVICE_ARRIVED"), 0u);
}

// A second copy of the program finds the instrument held by the first.
TEST_F(LibUsbTransportTest, InstrumentOpenInAnotherProgramIsInUseThere)
{
    CreatePort();
    Bus.AddInstrument({});
    ASSERT_TRUE(WaitFor("PORTEVT_OPENED"));

    CCallLog otherLog;
    CEventRecorder otherWindow(otherLog, false);
    // The first port already holds the instrument, so this factory reports it as in use exactly
    // once and never as arrived.
    auto other = MakeFactory(otherWindow);
    ASSERT_TRUE(WaitUntil([&] { return otherLog.Count("USBEVT_DEVICE_IN_USE") == 1; }, 10s));
    EXPECT_EQ(otherLog.Count("USBEVT_DEVICE_ARRIVED"), 0u);
    // Released here, before the fixture tears down its own port and factory.
    other.reset();
}

TEST_F(LibUsbTransportTest, InstrumentLeavingMidConversationClosesThePortAndComesBackAnew)
{
    CreatePort();
    CRecordingCtrl ctrl(Port.get());
    Port->Register(&ctrl);
    Emulator::CInstrumentConfig config;
    // The instrument unplugs itself when the version query arrives, so the port closes without an
    // answer.
    config.Faults.UnplugAtPhase = Emulator::EPhase::VersionQuery;
    auto& instrument = Bus.AddInstrument(config);
    ASSERT_TRUE(WaitFor("PORTEVT_OPENED"));

    ASSERT_GE(ctrl.SendVersionQuery(), 0);
    ASSERT_TRUE(WaitFor("PORTEVT_CLOSED"));
    ASSERT_TRUE(WaitFor("USBEVT_DEVICE_REMOVED"));
    EXPECT_EQ(ctrl.Closed, 1);
    EXPECT_TRUE(ctrl.Modes.empty()) << "it left without answering";
    EXPECT_FALSE(instrument.IsAttached());

    // The faults are cleared before the instrument is plugged back, so the second conversation
    // gets its answer.
    instrument.SetFaults({});
    instrument.Plug();
    ASSERT_TRUE(WaitFor("PORTEVT_OPENED", 2));
    EXPECT_EQ(ctrl.Opened, 2);
    ASSERT_GE(ctrl.SendVersionQuery(), 0);
    ASSERT_TRUE(WaitUntil([&] { return ctrl.Modes.size() == 1; }, 10s));
    EXPECT_EQ(Log.Count("PORTEVT_ERROR"), 0u);
    Port->Unregister(&ctrl);
}

} // namespace
} // namespace Frelk::Umockdev::Test

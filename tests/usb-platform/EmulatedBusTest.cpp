// The emulated bus as a platform: listing, presence and paths, notifications, exclusive open and
// the faults of the bus itself.
#include "external/orvel/usb/platform/LegacyIoctl.h"
#include "frelk/BuildSettings.h"
#include "tests/usb-platform/BusTestSupport.h"

#include <algorithm>
#include <cerrno>

namespace Frelk::Emulator::Bus::Test
{
namespace
{
using namespace std::chrono_literals;
using Platform::EInterfaceClass;
using Platform::EStatus;

// One parameter row: the driver kind an instrument is plugged in as, and the single interface
// class whose listing must contain it.
struct CKindCase
{
    EDriverKind Kind;
    EInterfaceClass Class;
};

// Runs the listing check once for each row of the Kinds instantiation below.
class ListingByKind : public BusFixture, public testing::WithParamInterface<CKindCase>
{
};

TEST_P(ListingByKind, AnInstrumentIsListedUnderItsOwnClassOnly)
{
    CEmulatedInstrument& instrument = Plug(GetParam().Kind);
    // Every class is listed, not just the expected one, so an instrument that leaks into a second
    // class also fails.
    for (EInterfaceClass interfaceClass : Platform::AllInterfaceClasses)
    {
        const Platform::CInterfaceList list = m_platform->ListInterfaces(interfaceClass);
        EXPECT_TRUE(list.Result.IsOk());
        EXPECT_TRUE(list.MemberFailures.empty());
        if (interfaceClass == GetParam().Class)
        {
            // The listing must be exactly the instrument's own current path, with nothing else in
            // it.
            EXPECT_EQ(list.Paths, std::vector<std::string>{m_bus.GetPath(instrument)});
        }
        else
        {
            EXPECT_TRUE(list.Paths.empty()) << static_cast<int>(interfaceClass);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, ListingByKind,
                         testing::Values(CKindCase{EDriverKind::WinUsb, EInterfaceClass::WinUsb},
                                         CKindCase{EDriverKind::LegacyControl,
                                                   EInterfaceClass::LegacyControl},
                                         CKindCase{EDriverKind::LegacyTrace, EInterfaceClass::LegacyTrace},
                                         CKindCase{EDriverKind::LegacyMabrik, EInterfaceClass::LegacyMabrik},
                                         CKindCase{EDriverKind::LegacySkarn, EInterfaceClass::LegacySkarn}));

TEST_F(BusFixture, EveryAppearanceGetsANewPathThatStaysWhilePresent)
{
    CEmulatedInstrument& first = Plug();
    CEmulatedInstrument& second = Plug();
    const std::string firstPath = m_bus.GetPath(first);
    EXPECT_NE(firstPath, m_bus.GetPath(second));
    EXPECT_EQ(m_platform->ListInterfaces(EInterfaceClass::WinUsb).Paths,
              (std::vector<std::string>{firstPath, m_bus.GetPath(second)}));

    // Clearing first makes WaitFor(1) count only the notification caused by this unplug.
    m_listener.Clear();
    first.Unplug();
    EXPECT_EQ(m_listener.WaitFor(1), std::vector<ENotification>{ENotification::Changed});
    // An instrument that is not present has an empty path.
    EXPECT_EQ(m_bus.GetPath(first), "");
    EXPECT_EQ(m_platform->ListInterfaces(EInterfaceClass::WinUsb).Paths,
              std::vector<std::string>{m_bus.GetPath(second)});

    first.Plug();
    // The listener was not cleared after the unplug, so waiting for two means one more
    // notification came from the replug.
    EXPECT_EQ(m_listener.WaitFor(2).size(), 2u);
    const std::string replugged = m_bus.GetPath(first);
    EXPECT_FALSE(replugged.empty());
    // The replugged instrument gets a fresh path, not the one it had before.
    EXPECT_NE(replugged, firstPath);
    // Listed in the order of appearance: the replugged one comes last now.
    EXPECT_EQ(m_platform->ListInterfaces(EInterfaceClass::WinUsb).Paths,
              (std::vector<std::string>{m_bus.GetPath(second), replugged}));
}

TEST_F(BusFixture, NotificationsArriveInOrderOnTheDeviceThread)
{
    // Four events are raised; WaitFor(4) expects them in raising order, with the two identical
    // Changed events kept rather than merged.
    m_bus.RaiseDevicesChanged();
    m_bus.RaiseDevicesChanged();
    m_bus.RaiseSuspend();
    m_bus.RaiseResume();
    EXPECT_EQ(m_listener.WaitFor(4),
              (std::vector<ENotification>{ENotification::Changed, ENotification::Changed,
                                          ENotification::Suspend, ENotification::Resume}));
    // Every delivery thread must differ from the test thread, so listeners are called on the bus's
    // own thread and not inside the Raise calls.
    for (const std::thread::id thread : m_listener.Threads())
    {
        EXPECT_NE(thread, std::this_thread::get_id());
    }
}

TEST_F(BusFixture, EverySessionHearsTheBusAndARemovedListenerNothing)
{
    // A second platform from the same bus, with its own listener, shows that events reach every
    // session.
    CRecordingListener other;
    auto second = m_bus.CreatePlatform();
    second->SetListener(&other);
    m_bus.RaiseSuspend();
    EXPECT_EQ(other.WaitFor(1), std::vector<ENotification>{ENotification::Suspend});
    EXPECT_EQ(m_listener.WaitFor(1), std::vector<ENotification>{ENotification::Suspend});

    // After its listener is removed, the second session must get nothing more.
    second->SetListener(nullptr);
    m_bus.RaiseResume();
    // Two in total for the first listener: the suspend and the resume.
    EXPECT_EQ(m_listener.WaitFor(2).size(), 2u);
    // The first listener has seen the resume, so the device thread is past it for both.
    EXPECT_EQ(other.WaitFor(1, 0ms).size(), 1u);
}

// One way an open can fail: either a fault on the instrument itself or a result the bus returns
// from open, together with the status and errno the platform must report.
struct COpenCase
{
    const char* Name;
    bool HeldByInstrument;
    // When empty, the bus adds no open failure of its own.
    std::optional<Platform::CResult> BusOpenFailure;
    EStatus Expected;
    int SystemError;
};

class OpenRefusal : public BusFixture, public testing::WithParamInterface<COpenCase>
{
};

TEST_P(OpenRefusal, OpenFailsTheWayTheDeviceIsFaulted)
{
    const COpenCase& c = GetParam();
    CInstrumentConfig config;
    config.Faults.HeldByAnotherApplication = c.HeldByInstrument;
    // HeldByAnotherApplication is an instrument fault, while OpenFailure is a device fault set on
    // the bus; each row sets only one of them.
    CEmulatedInstrument& instrument = m_bus.AddInstrument(config);
    CDeviceFaults faults;
    faults.OpenFailure = c.BusOpenFailure;
    m_bus.SetDeviceFaults(instrument, faults);

    std::unique_ptr<Platform::IWinUsbDevice> device;
    const Platform::CResult result = m_platform->OpenWinUsb(m_bus.GetPath(instrument), device);
    EXPECT_EQ(result.Status, c.Expected);
    EXPECT_EQ(result.SystemError, c.SystemError);
    // A failed open must leave the out pointer empty.
    EXPECT_EQ(device, nullptr);
}

// The last lambda turns each row's Name into the test name suffix.
INSTANTIATE_TEST_SUITE_P(
    Cases, OpenRefusal,
    testing::Values(COpenCase{"HeldByAnotherApplication", true, std::nullopt, EStatus::HeldByOther, EBUSY},
                    COpenCase{"NoPermission", false, Platform::CResult{EStatus::NoPermission, EACCES},
                              EStatus::NoPermission, EACCES},
                    COpenCase{"OtherFailure", false, Platform::CResult{EStatus::Failed, EIO}, EStatus::Failed,
                              EIO}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(BusFixture, OpenIsExclusiveUntilTheHandleCloses)
{
    CEmulatedInstrument& instrument = Plug();
    auto device = OpenWinUsb(instrument);
    std::unique_ptr<Platform::IWinUsbDevice> second;
    // While the first handle lives, a second open of the same path fails with HeldByOther;
    // resetting that handle frees the device.
    EXPECT_EQ(m_platform->OpenWinUsb(m_bus.GetPath(instrument), second).Status, EStatus::HeldByOther);
    device.reset();
    EXPECT_TRUE(m_platform->OpenWinUsb(m_bus.GetPath(instrument), second).IsOk());
}

TEST_F(BusFixture, OpenOfAGonePathOrTheOtherKindFindsNoDevice)
{
    CEmulatedInstrument& winUsb = Plug(EDriverKind::WinUsb);
    CEmulatedInstrument& legacy = Plug(EDriverKind::LegacyControl);
    std::unique_ptr<Platform::IWinUsbDevice> asWinUsb;
    std::unique_ptr<Platform::ILegacyDevice> asLegacy;
    // Paths belong to a driver kind, so a legacy path does not open as WinUsb and a WinUsb path
    // does not open as legacy; both give NoDevice.
    EXPECT_EQ(m_platform->OpenWinUsb(m_bus.GetPath(legacy), asWinUsb).Status, EStatus::NoDevice);
    EXPECT_EQ(m_platform->OpenLegacy(m_bus.GetPath(winUsb), asLegacy).Status, EStatus::NoDevice);
    const std::string path = m_bus.GetPath(winUsb);
    winUsb.Unplug();
    // A path saved before the unplug no longer opens anything.
    EXPECT_EQ(m_platform->OpenWinUsb(path, asWinUsb).Status, EStatus::NoDevice);
}

TEST_F(BusFixture, AFailingListingFailsOnlyAsOftenAsAsked)
{
    CEmulatedInstrument& instrument = Plug(EDriverKind::LegacyMabrik);
    // Fails the next two LegacyMabrik listings with EACCES.
    m_bus.FailListing(EInterfaceClass::LegacyMabrik, 2, EACCES);
    for (int i = 0; i < 2; ++i)
    {
        const auto failed = m_platform->ListInterfaces(EInterfaceClass::LegacyMabrik);
        EXPECT_EQ(failed.Result.Status, EStatus::Failed);
        EXPECT_EQ(failed.Result.SystemError, EACCES);
        EXPECT_TRUE(failed.Paths.empty());
    }
    // Another class is not affected, and once the two failures are used up the LegacyMabrik
    // listing works again.
    EXPECT_TRUE(m_platform->ListInterfaces(EInterfaceClass::WinUsb).Result.IsOk());
    EXPECT_EQ(m_platform->ListInterfaces(EInterfaceClass::LegacyMabrik).Paths,
              std::vector<std::string>{m_bus.GetPath(instrument)});
}

TEST_F(BusFixture, AnUnreadableMemberIsMissingFromOneListing)
{
    CEmulatedInstrument& readable = Plug();
    CEmulatedInstrument& unreadable = Plug();
    CDeviceFaults faults;
    // One failed read of this member: the first listing leaves it out and reports it in
    // MemberFailures while its overall result stays OK; the next listing has both paths.
    faults.ListingFailures = 1;
    m_bus.SetDeviceFaults(unreadable, faults);
    const auto once = m_platform->ListInterfaces(EInterfaceClass::WinUsb);
    EXPECT_TRUE(once.Result.IsOk());
    EXPECT_EQ(once.Paths, std::vector<std::string>{m_bus.GetPath(readable)});
    ASSERT_EQ(once.MemberFailures.size(), 1u);
    EXPECT_EQ(once.MemberFailures[0].Status, EStatus::Failed);
    EXPECT_EQ(m_platform->ListInterfaces(EInterfaceClass::WinUsb).Paths.size(), 2u);
}

TEST_F(BusFixture, DescriptorsAndVendorRequestsComeFromTheInstrument)
{
    auto device = OpenWinUsb(Plug());
    // 18 bytes is the length of a standard USB device descriptor.
    std::array<std::uint8_t, 18> descriptor{};
    const auto read = device->GetDescriptor(Platform::DescriptorTypeDevice, 0, 0, descriptor);
    ASSERT_TRUE(read.IsOk());
    EXPECT_EQ(read.Count, 18u);
    // Bytes 8–9 and 10–11 of a device descriptor are the little-endian vendor and product IDs.
    EXPECT_EQ(descriptor[8] | descriptor[9] << 8, Frelk::Settings::UsbVendorId);
    EXPECT_EQ(descriptor[10] | descriptor[11] << 8, 58);

    std::array<std::uint8_t, 4> maxMsgSize{};
    // 0xC0 is the standard request type for a vendor request read from the device; the reply is
    // read as a little-endian value from its low three bytes.
    const auto vendor = device->ControlTransfer({0xC0, 8, 0, 0, 4}, maxMsgSize);
    ASSERT_TRUE(vendor.IsOk());
    EXPECT_EQ(vendor.Count, 4u);
    EXPECT_EQ(maxMsgSize[0] | maxMsgSize[1] << 8 | maxMsgSize[2] << 16, 49152);
}

TEST_F(BusFixture, AStalledDescriptionRequestFailsAndTheOthersStillAnswer)
{
    CEmulatedInstrument& instrument = Plug();
    CDeviceFaults faults;
    // 6 is the standard GET_DESCRIPTOR request code, so GetDescriptor stalls with EPIPE while
    // vendor request 2 still succeeds.
    faults.StallingControlRequests = {6};
    m_bus.SetDeviceFaults(instrument, faults);
    auto device = OpenWinUsb(instrument);
    std::array<std::uint8_t, 18> descriptor{};
    const auto stalled = device->GetDescriptor(Platform::DescriptorTypeDevice, 0, 0, descriptor);
    EXPECT_EQ(stalled.Result.Status, EStatus::Failed);
    EXPECT_EQ(stalled.Result.SystemError, EPIPE);
    std::array<std::uint8_t, 2> mode{};
    EXPECT_TRUE(device->ControlTransfer({0xC0, 2, 0, 0, 2}, mode).IsOk());
}

TEST_F(BusFixture, ARejectedLegacyIoControlFailsAndTheOthersStillAnswer)
{
    CEmulatedInstrument& instrument = Plug(EDriverKind::LegacyControl);
    CDeviceFaults faults;
    // Only GetDriverName is rejected, with EIO; GetInterfaceNumber on the same handle still
    // returns its two bytes.
    faults.FailingIoControls = {Platform::LegacyIoctl::GetDriverName};
    m_bus.SetDeviceFaults(instrument, faults);
    auto device = OpenLegacy(instrument);
    std::array<std::uint8_t, 255> name{};
    const auto rejected = device->IoControl(Platform::LegacyIoctl::GetDriverName, {}, name);
    EXPECT_EQ(rejected.Result.Status, EStatus::Failed);
    EXPECT_EQ(rejected.Result.SystemError, EIO);
    std::array<std::uint8_t, 2> number{};
    const auto interfaceNumber = device->IoControl(Platform::LegacyIoctl::GetInterfaceNumber, {}, number);
    EXPECT_TRUE(interfaceNumber.IsOk());
    EXPECT_EQ(interfaceNumber.Count, 2u);
}

TEST_F(BusFixture, ALegacyControlTransferAnswersTheDeviceDescriptor)
{
    auto device = OpenLegacy(Plug(EDriverKind::LegacySkarn));
    // A standard GET_DESCRIPTOR setup packet: 0x80 for device-to-host, request 6, value 0x0100 for
    // the device descriptor at index 0, and length 18, little-endian.
    const std::array<std::uint8_t, 8> setup{0x80, 6, 0, 1, 0, 0, 18, 0};
    std::array<std::uint8_t, 18> descriptor{};
    const auto read = device->IoControl(Platform::LegacyIoctl::ControlTransfer, setup, descriptor);
    ASSERT_TRUE(read.IsOk());
    EXPECT_EQ(read.Count, 18u);
    // Byte 1 of any descriptor is its type.
    EXPECT_EQ(descriptor[1], Platform::DescriptorTypeDevice);
}

TEST_F(BusFixture, AHandleOfAnUnpluggedDeviceAnswersNoDevice)
{
    CEmulatedInstrument& instrument = Plug();
    auto device = OpenWinUsb(instrument);
    instrument.Unplug();
    std::array<std::uint8_t, 2> mode{};
    // On the stale handle, both a control transfer and a pipe setting answer NoDevice.
    EXPECT_EQ(device->ControlTransfer({0xC0, 2, 0, 0, 2}, mode).Result.Status, EStatus::NoDevice);
    EXPECT_EQ(device->SetShortPacketTerminate(0x02, true).Status, EStatus::NoDevice);
    // Back as a new device: the old handle still does not reach it, a new open does.
    instrument.Plug();
    // Waiting for three notifications in total lets the replug settle before the old handle is
    // tried again.
    m_listener.WaitFor(3);
    EXPECT_EQ(device->ControlTransfer({0xC0, 2, 0, 0, 2}, mode).Result.Status, EStatus::NoDevice);
    auto reopened = OpenWinUsb(instrument);
    EXPECT_TRUE(reopened->ControlTransfer({0xC0, 2, 0, 0, 2}, mode).IsOk());
}

TEST_F(BusFixture, SystemErrorTextsAreTheLibraryTexts)
{
    // The expected strings are the C library's standard error texts for these errno values.
    EXPECT_EQ(m_platform->SystemErrorText(EACCES), "Permission denied");
    EXPECT_EQ(m_platform->SystemErrorText(ENODEV), "No such device");
    EXPECT_EQ(m_platform->SystemErrorText(ECANCELED), "Operation canceled");
    EXPECT_EQ(m_platform->SystemErrorText(EPROTO), "Protocol error");
    using ECondition = Orvel::USB::Platform::IUsbPlatform::ECondition;
    // ConditionError maps a platform condition to an errno, and the texts show which errno each of
    // these conditions becomes.
    EXPECT_EQ(m_platform->SystemErrorText(m_platform->ConditionError(ECondition::TimedOut)),
              "Connection timed out");
    EXPECT_EQ(m_platform->SystemErrorText(m_platform->ConditionError(ECondition::InUse)),
              "Device or resource busy");
}

} // namespace
} // namespace Frelk::Emulator::Bus::Test

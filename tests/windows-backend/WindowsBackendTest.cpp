// The Windows backend's real calls (WinUSB through winusb.dll, overlapped requests, the watcher
// thread, the notification window) against the stand-in winusb.dll that serves emulated
// instruments; only listing and CreateFileW go through the test's device seam.
#include "external/log/DiagnosticLog.h"
#include "external/orvel/usb/USBResult.h"
#include "external/orvel/usb/USBResultCode.h"
#include "external/orvel/usb/platform/SyncEvent.h"
#include "external/orvel/usb/platform/windows/InstrumentDrivers.h"
#include "external/orvel/usb/platform/windows/Win32Result.h"
#include "external/orvel/usb/platform/windows/WindowsPlatform.h"
#include "frelk/BuildSettings.h"
#include "tests/usb-platform/BusTestSupport.h"
#include "tests/windows-backend/StandInControl.h"
#include "tests/windows-backend/StandInDevices.h"

#include <algorithm>
#include <array>
#include <dbt.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace Orvel::USB::Platform::Windows::Test
{
namespace
{
using namespace std::chrono_literals;
using Frelk::Emulator::Bus::Test::BulkInPipe;
using Frelk::Emulator::Bus::Test::BulkOutPipe;
using Frelk::Emulator::Bus::Test::CRecordingListener;
using Frelk::Emulator::Bus::Test::CSignalledRecord;
using Frelk::Emulator::Bus::Test::CtrlProtocol;
using Frelk::Emulator::Bus::Test::ENotification;
using Frelk::Emulator::Bus::Test::InterruptPipe;
using Frelk::Emulator::Bus::Test::MakeFrame;
using Frelk::Emulator::Bus::Test::ProtocolIdOf;
using Frelk::Emulator::Bus::Test::VersionQuery;

// ERROR_NO_SUCH_DEVICE, which mingw-w64's headers do not name.
constexpr DWORD NoSuchDevice = 433;

// Runs the real Windows platform with CStandInDevices as its device seam. The listener is set at
// construction and cleared in the destructor, whose body runs before any member is destroyed.
class WindowsBackend : public testing::Test
{
protected:
    WindowsBackend() : m_platform(std::make_unique<CStandInDevices>())
    {
        m_platform.SetListener(&m_listener);
    }
    ~WindowsBackend() override { m_platform.SetListener(nullptr); }

    // Plugs a new instrument in, served as the driver says, waits for the window to hear of it and
    // returns its path: the one the WinUSB class did not list before.
    std::string Plug(EStandInDriver driver = StandInDriverPackage, const char* msOsInterfaceGuid = "")
    {
        // The paths listed before plugging. The new path is the one not among them.
        const auto before = m_platform.ListInterfaces(EInterfaceClass::WinUsb).Paths;
        // The notification count is taken before the instrument is added, so the wait is for this
        // plug's change and not an earlier one.
        const std::size_t seen = NotificationCount();
        m_instrument = StandIn_AddInstrument(driver, msOsInterfaceGuid);
        WaitForChangeAfter(seen);
        for (const std::string& path : m_platform.ListInterfaces(EInterfaceClass::WinUsb).Paths)
        {
            if (std::find(before.begin(), before.end(), path) == before.end())
            {
                return path;
            }
        }
        ADD_FAILURE() << "the new instrument is not listed";
        return {};
    }

    void Unplug()
    {
        const std::size_t seen = NotificationCount();
        StandIn_Unplug(m_instrument);
        WaitForChangeAfter(seen);
    }

    // Asks for zero notifications with no wait, which gives everything heard so far.
    std::size_t NotificationCount() { return m_listener.WaitFor(0, 0ms).size(); }

    // The change notification after the seen ones, so that none of this test reaches the next one.
    void WaitForChangeAfter(std::size_t seen) { EXPECT_EQ(m_listener.WaitFor(seen + 1).size(), seen + 1); }

    std::unique_ptr<IWinUsbDevice> OpenNew()
    {
        std::unique_ptr<IWinUsbDevice> device;
        // Plugs a new instrument and opens it. On failure the expectation fails and a null device
        // comes back.
        const CResult opened = m_platform.OpenWinUsb(Plug(), device);
        EXPECT_TRUE(opened.IsOk()) << "system error " << opened.SystemError;
        return device;
    }

    // A new device with a read pending on its bulk IN and its interrupt pipe.
    struct CPendingReads
    {
        std::unique_ptr<IWinUsbDevice> Device;
        std::array<std::uint8_t, 512> BulkBuffer{};
        std::array<std::uint8_t, 16> InterruptBuffer{};
        CSignalledRecord Bulk;
        CSignalledRecord Interrupt;
    };
    // Fails with ASSERTs, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop the test on
    // failure.
    void StartBothReads(CPendingReads& reads)
    {
        reads.Device = OpenNew();
        ASSERT_NE(reads.Device, nullptr);
        ASSERT_TRUE(reads.Device->StartRead(BulkInPipe, reads.BulkBuffer, reads.Bulk.Record).IsOk());
        ASSERT_TRUE(
            reads.Device->StartRead(InterruptPipe, reads.InterruptBuffer, reads.Interrupt.Record).IsOk());
    }

    std::vector<std::uint32_t> ReceivedFrameSizes() const
    {
        // First call with no buffer to learn the count, then a second call to fill a vector of
        // that size.
        std::vector<std::uint32_t> sizes(StandIn_ReceivedFrameSizes(m_instrument, nullptr, 0));
        StandIn_ReceivedFrameSizes(m_instrument, sizes.data(), sizes.size());
        return sizes;
    }

    // Declared before m_platform, so it is destroyed after it.
    CRecordingListener m_listener;
    CWindowsPlatform m_platform;
    int m_instrument = -1;
};

TEST_F(WindowsBackend, TheWinUsbClassListsTheInstrumentAndTheLegacyClassesNothing)
{
    // The plugged instrument shows up only under the WinUSB class; each legacy class lists
    // successfully with no paths.
    const std::string path = Plug();
    const CInterfaceList winUsb = m_platform.ListInterfaces(EInterfaceClass::WinUsb);
    EXPECT_TRUE(winUsb.Result.IsOk());
    EXPECT_NE(std::find(winUsb.Paths.begin(), winUsb.Paths.end(), path), winUsb.Paths.end());
    for (EInterfaceClass legacy : {EInterfaceClass::LegacyControl, EInterfaceClass::LegacyTrace,
                                   EInterfaceClass::LegacyMabrik, EInterfaceClass::LegacySkarn})
    {
        const CInterfaceList list = m_platform.ListInterfaces(legacy);
        EXPECT_TRUE(list.Result.IsOk());
        EXPECT_TRUE(list.Paths.empty());
    }
}

TEST_F(WindowsBackend, PluggingAndUnpluggingReachTheListenerFromTheWindowThread)
{
    const std::string path = Plug();
    Unplug();
    const auto paths = m_platform.ListInterfaces(EInterfaceClass::WinUsb).Paths;
    EXPECT_EQ(std::find(paths.begin(), paths.end(), path), paths.end());
    // Plug and unplug give exactly two notifications, both delivered on the same thread, which is
    // not the test thread.
    const auto threads = m_listener.Threads();
    ASSERT_EQ(threads.size(), 2u);
    EXPECT_EQ(threads[0], threads[1]);
    EXPECT_NE(threads[0], std::this_thread::get_id());
}

TEST(WindowsBackendSetupApi, TheSystemsEnumerationRunsAndFindsNoInstrumentHere)
{
    auto platform = WindowsPlatformMaker()();
    for (EInterfaceClass interfaceClass : AllInterfaceClasses)
    {
        const CInterfaceList list = platform->ListInterfaces(interfaceClass);
        EXPECT_TRUE(list.Result.IsOk()) << list.Result.SystemError;
        EXPECT_TRUE(list.Paths.empty());
        EXPECT_TRUE(list.MemberFailures.empty());
    }
}

TEST_F(WindowsBackend, OpeningQueriesThePipesOfAlternateSettingZero)
{
    auto device = OpenNew();
    ASSERT_NE(device, nullptr);
    const auto pipes = device->QueryPipes();
    // Alternate setting 0 has three pipes in this order: interrupt, bulk IN, bulk OUT, with
    // 512-byte packets on both bulk pipes.
    ASSERT_EQ(pipes.size(), 3u);
    EXPECT_EQ(pipes[0].Type, EPipeType::Interrupt);
    EXPECT_EQ(pipes[0].PipeId, InterruptPipe);
    EXPECT_EQ(pipes[1].Type, EPipeType::Bulk);
    EXPECT_EQ(pipes[1].PipeId, BulkInPipe);
    EXPECT_EQ(pipes[1].MaximumPacketSize, 512);
    EXPECT_EQ(pipes[2].Type, EPipeType::Bulk);
    EXPECT_EQ(pipes[2].PipeId, BulkOutPipe);
    EXPECT_EQ(pipes[2].MaximumPacketSize, 512);
}

TEST_F(WindowsBackend, OpenFailuresSayWhy)
{
    const std::string path = Plug();
    std::unique_ptr<IWinUsbDevice> first;
    ASSERT_TRUE(m_platform.OpenWinUsb(path, first).IsOk());

    std::unique_ptr<IWinUsbDevice> second;
    // While the first handle is open, a second open is refused as HeldByOther and keeps the system
    // error.
    const CResult held = m_platform.OpenWinUsb(path, second);
    EXPECT_EQ(held.Status, EStatus::HeldByOther);
    EXPECT_EQ(held.SystemError, ERROR_ACCESS_DENIED);
    EXPECT_EQ(second, nullptr);

    std::unique_ptr<ILegacyDevice> legacy;
    EXPECT_EQ(m_platform.OpenLegacy(path, legacy).Status, EStatus::NoDevice) << "a WinUSB path";

    first.reset();
    Unplug();
    const CResult gone = m_platform.OpenWinUsb(path, second);
    EXPECT_EQ(gone.Status, EStatus::NoDevice);
    EXPECT_EQ(gone.SystemError, ERROR_FILE_NOT_FOUND);
}

TEST_F(WindowsBackend, TheDeviceDescriptorComesThroughAControlTransfer)
{
    auto device = OpenNew();
    ASSERT_NE(device, nullptr);
    std::array<std::uint8_t, 18> descriptor{};
    const CTransferResult read = device->GetDescriptor(DescriptorTypeDevice, 0, 0, descriptor);
    ASSERT_TRUE(read.IsOk()) << read.Result.SystemError;
    EXPECT_EQ(read.Count, 18u);
    EXPECT_EQ(descriptor[1], DescriptorTypeDevice);
    // Bytes 8 and 9 of a device descriptor hold idVendor, low byte first.
    EXPECT_EQ(descriptor[8] | descriptor[9] << 8, Frelk::Settings::UsbVendorId);
}

TEST_F(WindowsBackend, AWriteIsAnsweredOnTheBulkInPipeAndTransfersCompleteOnABackendThread)
{
    auto device = OpenNew();
    ASSERT_NE(device, nullptr);
    std::array<std::uint8_t, 49152> buffer{};
    CSignalledRecord read;
    ASSERT_TRUE(device->StartRead(BulkInPipe, buffer, read.Record).IsOk());
    // Nothing to read yet: in flight, and asked without waiting it says what Windows says.
    const CTransferResult pending = read.Record.GetResult(false);
    EXPECT_EQ(pending.Result.Status, EStatus::Pending);
    EXPECT_EQ(pending.Result.SystemError, ERROR_IO_INCOMPLETE);

    const auto query = VersionQuery();
    const CTransferResult written = device->WriteSync(BulkOutPipe, query);
    ASSERT_TRUE(written.IsOk()) << written.Result.SystemError;
    EXPECT_EQ(written.Count, query.size());

    // The written query is answered on the bulk IN pipe, which completes the pending read.
    ASSERT_TRUE(read.Done.Wait(5s));
    const CTransferResult received = read.Record.GetResult(true);
    ASSERT_TRUE(received.IsOk()) << received.Result.SystemError;
    EXPECT_EQ(ProtocolIdOf(std::span(buffer).first(received.Count)), CtrlProtocol);
    EXPECT_EQ(StandIn_TransfersInFlight(), 0u);
}

TEST_F(WindowsBackend, TransfersThatCannotStartLeaveTheRecordAsItWas)
{
    auto device = OpenNew();
    ASSERT_NE(device, nullptr);
    std::array<std::uint8_t, 64> buffer{};
    CSignalledRecord record;
    // A read on the OUT pipe and a write on the IN pipe are refused, and the record is left idle
    // with its event unset.
    EXPECT_EQ(device->StartRead(BulkOutPipe, buffer, record.Record).SystemError, ERROR_INVALID_PARAMETER);
    EXPECT_EQ(device->StartWrite(BulkInPipe, buffer, record.Record).SystemError, ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(record.Record.IsInFlight());
    EXPECT_FALSE(record.Done.IsSet());

    ASSERT_TRUE(device->StartRead(BulkInPipe, buffer, record.Record).IsOk());
    // A record already in flight cannot start a second transfer.
    EXPECT_EQ(device->StartRead(BulkInPipe, buffer, record.Record).Status, EStatus::HeldByOther)
        << "a record in flight cannot start again";
    // The pending read is aborted so that it does not outlive the test.
    ASSERT_TRUE(device->AbortPipe(BulkInPipe).IsOk());
}

TEST_F(WindowsBackend, AbortingAPipeCompletesItsPendingReadAsCancelledBeforeItReturns)
{
    CPendingReads reads;
    ASSERT_NO_FATAL_FAILURE(StartBothReads(reads));

    // The abort completes the bulk read before it returns: Done is already set, with Cancelled and
    // ERROR_OPERATION_ABORTED.
    ASSERT_TRUE(reads.Device->AbortPipe(BulkInPipe).IsOk());
    EXPECT_TRUE(reads.Bulk.Done.IsSet());
    EXPECT_EQ(reads.Bulk.Record.GetResult(false).Result.Status, EStatus::Cancelled);
    EXPECT_EQ(reads.Bulk.Record.GetResult(false).Result.SystemError, ERROR_OPERATION_ABORTED);
    EXPECT_TRUE(reads.Interrupt.Record.IsInFlight()) << "the other pipe goes on";

    // Destroying the device cancels the interrupt read that was still pending.
    reads.Device.reset();
    EXPECT_TRUE(reads.Interrupt.Done.IsSet()) << "closing ends what is still pending";
    EXPECT_EQ(reads.Interrupt.Record.GetResult(false).Result.Status, EStatus::Cancelled);
}

TEST_F(WindowsBackend, AnUnpluggedDeviceCompletesItsTransfersWithNoDeviceAndRefusesNewOnes)
{
    CPendingReads reads;
    ASSERT_NO_FATAL_FAILURE(StartBothReads(reads));

    // After the unplug, both pending reads complete with NoDevice within five seconds.
    Unplug();
    ASSERT_TRUE(reads.Bulk.Done.Wait(5s));
    ASSERT_TRUE(reads.Interrupt.Done.Wait(5s));
    EXPECT_EQ(reads.Bulk.Record.GetResult(false).Result.Status, EStatus::NoDevice);
    EXPECT_EQ(reads.Interrupt.Record.GetResult(false).Result.Status, EStatus::NoDevice);

    // Later reads, writes and control transfers on the same device are all refused with NoDevice.
    CSignalledRecord late;
    EXPECT_EQ(reads.Device->StartRead(BulkInPipe, reads.BulkBuffer, late.Record).Status, EStatus::NoDevice);
    EXPECT_EQ(reads.Device->WriteSync(BulkOutPipe, VersionQuery()).Result.Status, EStatus::NoDevice);
    std::array<std::uint8_t, 18> descriptor{};
    EXPECT_EQ(reads.Device->GetDescriptor(DescriptorTypeDevice, 0, 0, descriptor).Result.Status,
              EStatus::NoDevice);
}

// WinUSB adds no zero-length packet by itself: with SHORT_PACKET_TERMINATE on the bulk OUT pipe a
// write of whole packets ends on its own; without it the instrument takes the next write as its
// continuation and sees one wrong frame instead of two.
class ShortPacketTerminate : public WindowsBackend, public testing::WithParamInterface<bool>
{
};

TEST_P(ShortPacketTerminate, DecidesWhetherAWriteOfWholePacketsEndsOnItsOwn)
{
    const bool policy = GetParam();
    auto device = OpenNew();
    ASSERT_NE(device, nullptr);
    ASSERT_TRUE(device->SetShortPacketTerminate(BulkOutPipe, policy).IsOk());
    EXPECT_EQ(StandIn_ShortPacketTerminate(m_instrument, BulkOutPipe), policy ? 1 : 0);
    // The payload is 18 bytes short of 1024, and the test asserts the frame is 1024 bytes long:
    // exactly two 512-byte packets.
    const auto wholePackets = MakeFrame(CtrlProtocol, 0, std::vector<std::uint8_t>(1024 - 18, 0));
    ASSERT_EQ(wholePackets.size(), 1024u);
    ASSERT_TRUE(device->WriteSync(BulkOutPipe, wholePackets).IsOk());
    ASSERT_TRUE(device->WriteSync(BulkOutPipe, VersionQuery()).IsOk());

    // With the policy the instrument sees two frames, 1024 and 18 bytes. Without it, the 18-byte
    // query runs on from the first frame and gives one frame of 1042.
    const auto expected = policy ? std::vector<std::uint32_t>{1024, 18} : std::vector<std::uint32_t>{1042};
    EXPECT_EQ(ReceivedFrameSizes(), expected);
}

INSTANTIATE_TEST_SUITE_P(Policy, ShortPacketTerminate, testing::Bool(),
                         [](const auto& info) { return info.param ? "On" : "Off"; });

TEST_F(WindowsBackend, ShortPacketTerminateIsOnlyForTheBulkOutPipe)
{
    auto device = OpenNew();
    ASSERT_NE(device, nullptr);
    // Setting the policy is refused on the bulk IN and interrupt pipes, and nothing is recorded
    // for them.
    EXPECT_EQ(device->SetShortPacketTerminate(BulkInPipe, true).SystemError, ERROR_INVALID_PARAMETER);
    EXPECT_EQ(device->SetShortPacketTerminate(InterruptPipe, true).SystemError, ERROR_INVALID_PARAMETER);
    EXPECT_EQ(StandIn_ShortPacketTerminate(m_instrument, BulkInPipe), 0);
}

struct CSystemMessage
{
    UINT Message;
    WPARAM Event;
    std::vector<ENotification> Expected;
};

class SystemMessages : public WindowsBackend, public testing::WithParamInterface<CSystemMessage>
{
};

// The window answers the system's messages on its own thread and tells the listener.
TEST_P(SystemMessages, ReachTheListenerFromTheWindowThread)
{
    const HWND window = m_platform.NotificationWindow();
    ASSERT_NE(window, nullptr);
    // The message under test is followed by a device-change event the window does not report. The
    // expected list leaves no room for that event, so it must stay silent.
    SendMessageW(window, GetParam().Message, GetParam().Event, 0);
    SendMessageW(window, WM_DEVICECHANGE, DBT_CONFIGCHANGECANCELED, 0);
    const auto expected = GetParam().Expected;
    // For an empty list, this checks that nothing arrives within 200 ms.
    EXPECT_EQ(m_listener.WaitFor(expected.size(), 200ms), expected);
    for (std::thread::id thread : m_listener.Threads())
    {
        EXPECT_NE(thread, std::this_thread::get_id());
    }
}

// Arrival, removal-complete and devnode changes report Changed. Query-remove and power-status
// changes report nothing, while suspend and resume are passed on.
INSTANTIATE_TEST_SUITE_P(
    Messages, SystemMessages,
    testing::Values(CSystemMessage{WM_DEVICECHANGE, DBT_DEVICEARRIVAL, {ENotification::Changed}},
                    CSystemMessage{WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE, {ENotification::Changed}},
                    CSystemMessage{WM_DEVICECHANGE, DBT_DEVICEQUERYREMOVE, {}},
                    CSystemMessage{WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, {ENotification::Changed}},
                    CSystemMessage{WM_POWERBROADCAST, PBT_APMSUSPEND, {ENotification::Suspend}},
                    CSystemMessage{WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC, {ENotification::Resume}},
                    CSystemMessage{WM_POWERBROADCAST, PBT_APMPOWERSTATUSCHANGE, {}}));

TEST_F(WindowsBackend, AListenerThatWasReplacedHearsNothingMore)
{
    // With the listener cleared, an arrival message must reach no one within 50 ms.
    m_platform.SetListener(nullptr);
    SendMessageW(m_platform.NotificationWindow(), WM_DEVICECHANGE, DBT_DEVICEARRIVAL, 0);
    EXPECT_TRUE(m_listener.WaitFor(1, 50ms).empty());
}

struct CErrorCase
{
    unsigned long Error;
    EStatus Status;
};

class Win32Errors : public testing::TestWithParam<CErrorCase>
{
};

TEST_P(Win32Errors, MapToTheTransportsStatusAndKeepTheirNumber)
{
    // Each error keeps its number as SystemError. Not found, bad command, not connected and no
    // such device all map to NoDevice.
    const CResult result = ResultOfWin32(GetParam().Error);
    EXPECT_EQ(result.Status, GetParam().Status);
    EXPECT_EQ(result.SystemError, static_cast<int>(GetParam().Error));
}

INSTANTIATE_TEST_SUITE_P(Table, Win32Errors,
                         testing::Values(CErrorCase{ERROR_SUCCESS, EStatus::Ok},
                                         CErrorCase{ERROR_IO_INCOMPLETE, EStatus::Pending},
                                         CErrorCase{ERROR_ACCESS_DENIED, EStatus::HeldByOther},
                                         CErrorCase{ERROR_FILE_NOT_FOUND, EStatus::NoDevice},
                                         CErrorCase{ERROR_BAD_COMMAND, EStatus::NoDevice},
                                         CErrorCase{ERROR_DEVICE_NOT_CONNECTED, EStatus::NoDevice},
                                         CErrorCase{NoSuchDevice, EStatus::NoDevice},
                                         CErrorCase{ERROR_OPERATION_ABORTED, EStatus::Cancelled},
                                         CErrorCase{ERROR_NOT_SUPPORTED, EStatus::Unsupported},
                                         CErrorCase{ERROR_GEN_FAILURE, EStatus::Failed},
                                         CErrorCase{ERROR_SEM_TIMEOUT, EStatus::Failed}));

TEST_F(WindowsBackend, SystemErrorTextIsTheSystemsOwnWording)
{
    const std::string text = m_platform.SystemErrorText(ERROR_ACCESS_DENIED);
    // "ccess" matches the wording whatever case its first letter takes. The text must not end in a
    // newline.
    EXPECT_NE(text.find("ccess"), std::string::npos) << text;
    EXPECT_NE(text.back(), '\n');
}

// The transport's own conditions are worded by the same platform, so they must be Win32 numbers:
// an errno value read as a Win32 one names an unrelated error.
TEST_F(WindowsBackend, ConditionsTheTransportFindsItselfReadAsTheirOwnWording)
{
    // Each condition's error, worded by the system, must contain the word listed with it.
    const struct
    {
        IUsbPlatform::ECondition Condition;
        const char* Word;
    } cases[] = {{IUsbPlatform::ECondition::TimedOut, "time"},
                 {IUsbPlatform::ECondition::InUse, "in use"},
                 {IUsbPlatform::ECondition::NoDevice, "connected"}};
    for (const auto& c : cases)
    {
        const std::string text = m_platform.SystemErrorText(m_platform.ConditionError(c.Condition));
        EXPECT_NE(text.find(c.Word), std::string::npos) << text;
    }
}

// How the driver came to the instrument decides whether it is found, and a missing one is named:
// the carried package (WinUSB under its class), Microsoft OS 2.0 descriptors in the instrument
// (WinUSB under the class they name: the package's, or another as a generic installer registers),
// no descriptors, or no driver at all.
struct CDriverCase
{
    const char* Name;
    EStandInDriver Driver;
    const char* MsOsInterfaceGuid;
    bool Opens;
};

class InstrumentDrivers : public WindowsBackend, public testing::WithParamInterface<CDriverCase>
{
};

TEST_P(InstrumentDrivers, DecideWhetherTheInstrumentOpensOrItsMissingDriverIsNamed)
{
    // The driver kind decides whether a path is listed under WinUSB and whether it opens.
    const std::string path = Plug(GetParam().Driver, GetParam().MsOsInterfaceGuid);
    ASSERT_FALSE(path.empty());
    std::unique_ptr<IWinUsbDevice> device;
    const CResult opened = m_platform.OpenWinUsb(path, device);
    if (GetParam().Opens)
    {
        ASSERT_TRUE(opened.IsOk()) << path << ": system error " << opened.SystemError;
        std::array<std::uint8_t, 18> descriptor{};
        EXPECT_TRUE(device->GetDescriptor(DescriptorTypeDevice, 0, 0, descriptor).IsOk());
        return;
    }
    // An instrument without a driver is listed under a path that starts with "driver-missing:"
    // followed by its instance id.
    EXPECT_EQ(path.rfind("driver-missing:USB\\VID_3D1F&PID_003A\\FS3-", 0), 0u) << path;
    EXPECT_EQ(opened.Status, EStatus::NoPermission) << "reported like a missing udev rule";
    EXPECT_EQ(device, nullptr);
    // The open-failure text ends with the driver-missing text for this build's catalog setting.
    const std::string text = GetResultText({ResultOpenFailed, opened.SystemError}, m_platform);
    EXPECT_EQ(text, "Unable to open device: " + DriverMissingText(Frelk::Settings::CarriesDriverCatalog));
    EXPECT_NE(text.find("Windows has no driver for it"), std::string::npos) << text;

    // After the unplug the driver-missing path disappears from the list.
    Unplug();
    const auto paths = m_platform.ListInterfaces(EInterfaceClass::WinUsb).Paths;
    EXPECT_EQ(std::find(paths.begin(), paths.end(), path), paths.end()) << "it goes with the instrument";
}

// OS descriptors naming either the carried class or another class open. No GUID (no descriptors)
// or no driver at all gives the driver-missing path.
INSTANTIATE_TEST_SUITE_P(Cases, InstrumentDrivers,
                         testing::Values(CDriverCase{"CarriedPackage", StandInDriverPackage, "", true},
                                         CDriverCase{"OsDescriptorsOfTheCarriedClass", StandInOsDescriptors,
                                                     "{C74E1B80-41C8-4226-9145-489278ADC089}", true},
                                         CDriverCase{"OsDescriptorsOfAnotherClass", StandInOsDescriptors,
                                                     "{5D8A9E3C-1B2F-4C6D-8E7F-90A1B2C3D4E5}", true},
                                         CDriverCase{"NoOsDescriptors", StandInOsDescriptors, "", false},
                                         CDriverCase{"NoDriver", StandInNoDriver, "", false}),
                         [](const auto& info) { return info.param.Name; });

TEST(DriverMissingText, SaysHowToGetTheDriverWithAndWithoutASignedPackage)
{
    // The text with a signed package says to accept the offered driver and names no generic
    // installer. The text without one names a generic installer and never says "offers". Both end
    // with the same instruction.
    const std::string offered = DriverMissingText(true);
    EXPECT_NE(offered.find("answer Yes when it offers the Ostrel USB Driver"), std::string::npos) << offered;
    EXPECT_EQ(offered.find("Zadig"), std::string::npos) << offered;
    const std::string generic = DriverMissingText(false);
    EXPECT_NE(generic.find("generic USB driver installer such as Zadig"), std::string::npos) << generic;
    EXPECT_EQ(generic.find("offers"), std::string::npos) << generic;
    for (const std::string& text : {offered, generic})
    {
        EXPECT_TRUE(text.ends_with("then unplug the instrument and plug it in again.")) << text;
    }
}

TEST(InstrumentHardwareIds, MatchTheInstrumentsIdsInAnyCaseWithOrWithoutRevision)
{
    // Matching ignores case and accepts an optional revision suffix. A different PID, an extra
    // digit, a missing PID or another bus prefix does not match.
    EXPECT_TRUE(IsInstrumentHardwareId(L"USB\\VID_3D1F&PID_003A"));
    EXPECT_TRUE(IsInstrumentHardwareId(L"usb\\vid_3d1f&pid_003a&rev_0003"));
    EXPECT_FALSE(IsInstrumentHardwareId(L"USB\\VID_3D1F&PID_003B"));
    EXPECT_FALSE(IsInstrumentHardwareId(L"USB\\VID_3D1F&PID_003A0"));
    EXPECT_FALSE(IsInstrumentHardwareId(L"USB\\VID_3D1F"));
    EXPECT_FALSE(IsInstrumentHardwareId(L"HID\\VID_3D1F&PID_003A"));
}

// What real WinUSB completes transfers with, read as libusb's Windows backend reads it, and what the
// user reads when the transport reports it ("Bulk pipe read failed: ..."); a device that went away
// or a cancelled transfer is not reported as a failure at all.
struct CCompletionCase
{
    const char* Name;
    DWORD Error;
    EStatus Status;
    const char* TextStart;
};

class TransferErrors : public WindowsBackend, public testing::WithParamInterface<CCompletionCase>
{
};

TEST_P(TransferErrors, CompleteWithTheirStatusAndTheirOwnWords)
{
    auto device = OpenNew();
    ASSERT_NE(device, nullptr);
    StandIn_FailNextTransfer(m_instrument, BulkInPipe, GetParam().Error);
    std::array<std::uint8_t, 512> buffer{};
    CSignalledRecord read;
    ASSERT_TRUE(device->StartRead(BulkInPipe, buffer, read.Record).IsOk());
    ASSERT_TRUE(read.Done.Wait(5s));

    const CTransferResult result = read.Record.GetResult(false);
    EXPECT_EQ(result.Result.Status, GetParam().Status);
    EXPECT_EQ(result.Result.SystemError, static_cast<int>(GetParam().Error));
    const std::string text = GetResultText({ResultReadFailed, result.Result.SystemError}, m_platform);
    // The user text starts with the read-failure prefix and the case's own words, and stays on one
    // line.
    EXPECT_EQ(text.rfind(std::string("Bulk pipe read failed: ") + GetParam().TextStart, 0), 0u) << text;
    EXPECT_EQ(text.find('\n'), std::string::npos) << text;

    // A second read starts normally, showing the fault was used up. It is then aborted so that it
    // does not outlive the test.
    CSignalledRecord next;
    ASSERT_TRUE(device->StartRead(BulkInPipe, buffer, next.Record).IsOk())
        << "the fault was for one transfer";
    ASSERT_TRUE(device->AbortPipe(BulkInPipe).IsOk());
}

// Stall and time-out are failures with their own wording. For aborted and no-device cases
// TextStart is empty, so only the prefix is checked.
INSTANTIATE_TEST_SUITE_P(
    Windows, TransferErrors,
    testing::Values(CCompletionCase{"Stall", ERROR_GEN_FAILURE, EStatus::Failed,
                                    "The instrument stalled the USB transfer ("},
                    CCompletionCase{"TimeOut", ERROR_SEM_TIMEOUT, EStatus::Failed,
                                    "The USB transfer timed out ("},
                    CCompletionCase{"Aborted", ERROR_OPERATION_ABORTED, EStatus::Cancelled, ""},
                    CCompletionCase{"NoSuchDevice", NoSuchDevice, EStatus::NoDevice, ""},
                    CCompletionCase{"NotConnected", ERROR_DEVICE_NOT_CONNECTED, EStatus::NoDevice, ""}),
    [](const auto& info) { return info.param.Name; });

// The time-out policy on the control pipe only repeats WinUSB's own bound: a device that refuses it
// opens all the same, and the log says so.
TEST_F(WindowsBackend, ARefusedControlPipeTimeOutIsLoggedAndTheDeviceOpens)
{
    wchar_t folder[MAX_PATH];
    ASSERT_GT(GetTempPathW(MAX_PATH, folder), 0u);
    // The log folder is named by process id, so concurrent test runs write to different folders.
    const std::filesystem::path logFolder =
        std::filesystem::path(folder) / ("frelk-backend-log-" + std::to_string(GetCurrentProcessId()));
    auto& log = Frelk::Log::ProgramLog();
    ASSERT_TRUE(log.Open(logFolder));
    // The refusal is set before opening, and cleared straight after it so later tests open
    // normally.
    StandIn_RefuseTimeoutPolicy(ERROR_INVALID_PARAMETER);

    auto device = OpenNew();
    StandIn_RefuseTimeoutPolicy(ERROR_SUCCESS);

    ASSERT_NE(device, nullptr);
    std::array<std::uint8_t, 18> descriptor{};
    EXPECT_TRUE(device->GetDescriptor(DescriptorTypeDevice, 0, 0, descriptor).IsOk());
    std::ostringstream text;
    // The whole log file is read into a string.
    text << std::ifstream(log.Path()).rdbuf();
    // The log is reopened with an empty path before its folder is removed.
    log.Open({});
    std::error_code ignored;
    std::filesystem::remove_all(logFolder, ignored);
    // ERROR_INVALID_PARAMETER is 87, the number the log line must show after the 5000 ms time-out.
    EXPECT_NE(
        text.str().find("WinUSB did not take the control pipe's time-out of 5000 ms (system error 87: "),
        std::string::npos)
        << text.str();
}

} // namespace
} // namespace Orvel::USB::Platform::Windows::Test

// The libusb backend against emulated instruments under umockdev: listing, description, hot-plug,
// exclusive open, permissions, transfers on the three pipes and instruments that leave mid-way.
#include "external/orvel/usb/platform/Overlapped.h"
#include "external/orvel/usb/platform/SyncEvent.h"
#include "message-core/Crc16.h"
#include "tests/umockdev/FileAccessOverride.h"
#include "tests/umockdev/LibUsbTestSupport.h"

#include <array>
#include <cerrno>
#include <thread>

namespace Frelk::Umockdev::Test
{
namespace
{

using namespace std::chrono_literals;
using Platform::COverlapped;
using Platform::CSyncEvent;
using Platform::EInterfaceClass;
using Platform::EStatus;

// USB endpoint addresses carry the direction in bit 7, so 0x81 and 0x82 are IN endpoints 1 and 2
// and 0x02 is OUT endpoint 2; DescriptionTest checks that the pipes list exactly these.
constexpr std::uint8_t InterruptIn = 0x81;
constexpr std::uint8_t BulkIn = 0x82;
constexpr std::uint8_t BulkOut = 0x02;
// Every bulk read is offered this many bytes; it is the same number that vendor request 8 is
// expected to answer with below.
constexpr std::size_t ReadSize = 49152;

// A frame of the given length: header (length, protocol 7, version 0, message 0), zero payload
// and the CRC. Length 18 is the Ctrl version query, which the instrument answers.
std::vector<std::uint8_t> CtrlFrame(std::uint32_t length = 18)
{
    // The length must be at least 8, since byte 7 is written and the CRC covers length - 2 bytes;
    // every other header and payload byte stays zero.
    std::vector<std::uint8_t> frame(length);
    // The length goes in big-endian: for 18 the first bytes are 0, 0, 0, 18, and for 512 they are
    // 0, 0, 2, 0.
    for (int i = 0; i < 4; ++i)
    {
        frame[i] = static_cast<std::uint8_t>(length >> (24 - 8 * i));
    }
    frame[7] = 7;
    // The CRC covers everything before it and is stored high byte first in the last two bytes.
    const std::uint16_t crc = Torva::Crc16(frame.data(), length - 2);
    frame[length - 2] = static_cast<std::uint8_t>(crc >> 8);
    frame[length - 1] = static_cast<std::uint8_t>(crc);
    return frame;
}

// Reads the big-endian length that CtrlFrame writes, so a reply's bytes 0, 0, 0, 18 give 18; the
// tests compare it with the transfer's count to see that a read holds exactly one frame.
std::uint32_t LengthField(const std::uint8_t* frame)
{
    return std::uint32_t{frame[0]} << 24 | std::uint32_t{frame[1]} << 16 | std::uint32_t{frame[2]} << 8 |
           frame[3];
}

// One pending read and its record, with the event the record sets.
struct CPendingRead
{
    // Every transfer started with Record sets Done when it ends; the manual reset keeps Done set,
    // so IsSet and later waits still see it.
    CPendingRead() { Record.SetEvent(&Done); }

    CSyncEvent Done{CSyncEvent::EReset::Manual};
    COverlapped Record;
    std::vector<std::uint8_t> Buffer = std::vector<std::uint8_t>(ReadSize);
};

// The sizes of the frames the emulated instrument recorded, in order; they show where the
// instrument found frame boundaries in the bulk-out stream.
std::vector<std::uint32_t> FrameSizes(const Emulator::CEmulatedInstrument& instrument)
{
    std::vector<std::uint32_t> sizes;
    for (const Emulator::CReceivedFrame& frame : instrument.Observe().Frames)
    {
        sizes.push_back(frame.Size);
    }
    return sizes;
}

// ---------------------------------------------------------------------------------------------

class ListingTest : public LibUsbFixture
{
};

// The third instrument has another vendor id and must not be listed; the paths come in the order
// the instruments were added.
TEST_F(ListingTest, ListsInstrumentsOfTheVendorWithTheirBusPaths)
{
    auto& first = Bus.AddInstrument(InstrumentWithSerial("FS3-1"));
    auto& second = Bus.AddInstrument(InstrumentWithSerial("FS3-2"));
    Emulator::CInstrumentConfig otherVendor;
    otherVendor.VendorId = 0x1234;
    Bus.AddInstrument(otherVendor);
    auto platform = MakePlatform();

    const Platform::CInterfaceList list = platform->ListInterfaces(EInterfaceClass::WinUsb);
    EXPECT_TRUE(list.Result.IsOk());
    EXPECT_TRUE(list.MemberFailures.empty());
    EXPECT_EQ(list.Paths, (std::vector<std::string>{"usb:1-1:2", "usb:1-2:3"}));
    EXPECT_EQ(PathOf(first), "usb:1-1:2");
    EXPECT_EQ(PathOf(second), "usb:1-2:3");
}

// Every legacy class lists successfully yet empty, and a legacy open of a real instrument's path
// finds no device and leaves the pointer null.
TEST_F(ListingTest, LegacyClassesListNothingAndOpenNothing)
{
    auto& instrument = Bus.AddInstrument({});
    auto platform = MakePlatform();
    for (EInterfaceClass interfaceClass : Platform::AllInterfaceClasses)
    {
        if (Platform::IsLegacyClass(interfaceClass))
        {
            const Platform::CInterfaceList list = platform->ListInterfaces(interfaceClass);
            EXPECT_TRUE(list.Result.IsOk());
            EXPECT_TRUE(list.Paths.empty());
        }
    }
    std::unique_ptr<Platform::ILegacyDevice> device;
    EXPECT_EQ(platform->OpenLegacy(PathOf(instrument), device).Status, EStatus::NoDevice);
    EXPECT_EQ(device, nullptr);
}

// With no instrument the backend still has USB and the list is an empty success rather than an
// error; opening any path then gives NoDevice.
TEST_F(ListingTest, AnEmptyBusListsNothingQuietly)
{
    auto platform = MakePlatform();
    EXPECT_TRUE(platform->HasUsb());
    const Platform::CInterfaceList list = platform->ListInterfaces(EInterfaceClass::WinUsb);
    EXPECT_TRUE(list.Result.IsOk());
    EXPECT_TRUE(list.Paths.empty());
    std::unique_ptr<Platform::IWinUsbDevice> device;
    EXPECT_EQ(platform->OpenWinUsb("usb:1-1:2", device).Status, EStatus::NoDevice);
}

// ---------------------------------------------------------------------------------------------

class DescriptionTest : public LibUsbFixture
{
protected:
    // A string descriptor holds its length in byte 0, its type in byte 1 and then UTF-16LE units;
    // the loop keeps only the low byte of each unit from byte 2 on, which is enough for ASCII
    // text.
    std::string ReadString(Platform::IWinUsbDevice& device, std::uint8_t index)
    {
        std::array<std::uint8_t, 255> buffer{};
        const Platform::CTransferResult read =
            device.GetDescriptor(Platform::DescriptorTypeString, index, Platform::LanguageEnglishUs, buffer);
        EXPECT_TRUE(read.IsOk());
        // The count must equal the descriptor's own length, so the whole string fit: "FS3-777" has
        // 7 units, a length of 2 + 14 = 16, and i runs 2, 4 … 14.
        EXPECT_EQ(read.Count, buffer[0]);
        std::string text;
        for (std::size_t i = 2; i + 1 < read.Count; i += 2)
        {
            text += static_cast<char>(buffer[i]);
        }
        return text;
    }

    // 0xC0 is a standard USB request type: device to host, vendor request, device recipient. The
    // answer is read little-endian from its last byte down, so a count of 2 with data F4 01 gives
    // 0x01F4 = 500.
    Platform::CTransferResult VendorRequest(Platform::IWinUsbDevice& device, std::uint8_t request,
                                            std::uint16_t length, std::uint32_t& value)
    {
        std::array<std::uint8_t, 8> data{};
        const Platform::CTransferResult read = device.ControlTransfer({0xC0, request, 0, 0, length}, data);
        // Zeroed before the loop so a request that returns no bytes yields 0.
        value = 0;
        for (std::size_t i = read.Count; i > 0; --i)
        {
            value = value << 8 | data[i - 1];
        }
        return read;
    }
};

TEST_F(DescriptionTest, DescriptorsStringsAndVendorRequestsComeFromTheInstrument)
{
    Emulator::CInstrumentConfig config = InstrumentWithSerial("FS3-777");
    config.HardwareRevision = 5;
    auto& instrument = Bus.AddInstrument(config);
    auto platform = MakePlatform();
    auto device = Open(*platform, instrument);
    ASSERT_NE(device, nullptr);

    std::array<std::uint8_t, 18> descriptor{};
    // Offsets in the standard device descriptor: vendor id at 8–9 and product id at 10–11, both
    // little-endian, then the manufacturer, product and serial string indices at 14, 15 and 16.
    const auto read = device->GetDescriptor(Platform::DescriptorTypeDevice, 0, 0, descriptor);
    ASSERT_TRUE(read.IsOk());
    ASSERT_EQ(read.Count, 18u);
    EXPECT_EQ(descriptor[8] | descriptor[9] << 8, Frelk::Settings::UsbVendorId);
    EXPECT_EQ(descriptor[10] | descriptor[11] << 8, 58);
    // The string indices come from the descriptor itself, so the test does not depend on how the
    // emulator numbers its strings.
    EXPECT_EQ(ReadString(*device, descriptor[14]), "Ostrel Audio AB");
    EXPECT_EQ(ReadString(*device, descriptor[15]), "Frelk Solen 3");
    EXPECT_EQ(ReadString(*device, descriptor[16]), "FS3-777");

    const struct
    {
        std::uint8_t Request;
        std::uint16_t Length;
        std::uint32_t Expected;
    } requests[] = {{4, 2, 98}, {5, 2, 500}, {2, 2, 0}, {1, 2, 5}, {8, 4, 49152}};
    for (const auto& request : requests)
    {
        std::uint32_t value = 0;
        const auto answer = VendorRequest(*device, request.Request, request.Length, value);
        EXPECT_TRUE(answer.IsOk()) << "request " << int(request.Request);
        EXPECT_EQ(answer.Count, request.Length) << "request " << int(request.Request);
        EXPECT_EQ(value, request.Expected) << "request " << int(request.Request);
    }
}

TEST_F(DescriptionTest, PipesAreThoseOfTheInstrumentInterface)
{
    auto& instrument = Bus.AddInstrument({});
    auto platform = MakePlatform();
    auto device = Open(*platform, instrument);
    ASSERT_NE(device, nullptr);
    const std::vector<Platform::CPipeInfo> pipes = device->QueryPipes();
    // The interface lists its pipes in this order: interrupt in, bulk in, bulk out.
    ASSERT_EQ(pipes.size(), 3u);
    EXPECT_EQ(pipes[0].Type, Platform::EPipeType::Interrupt);
    EXPECT_EQ(pipes[0].PipeId, InterruptIn);
    EXPECT_EQ(pipes[0].MaximumPacketSize, 16);
    EXPECT_EQ(pipes[1].Type, Platform::EPipeType::Bulk);
    EXPECT_EQ(pipes[1].PipeId, BulkIn);
    EXPECT_EQ(pipes[2].PipeId, BulkOut);
    EXPECT_EQ(pipes[2].MaximumPacketSize, 512);
}

// A stall reaches the caller as EPIPE with no data; the other requests still answer, so a stall
// affects only the request that stalled.
TEST_F(DescriptionTest, StalledRequestsFailWithoutData)
{
    Emulator::CInstrumentConfig config;
    config.Faults.FailingVendorRequests = {5};
    config.Faults.FailDeviceDescriptor = true;
    auto& instrument = Bus.AddInstrument(config);
    auto platform = MakePlatform();
    auto device = Open(*platform, instrument);
    ASSERT_NE(device, nullptr);

    std::uint32_t value = 0;
    const auto stalled = VendorRequest(*device, 5, 2, value);
    EXPECT_EQ(stalled.Result.Status, EStatus::Failed);
    EXPECT_EQ(stalled.Result.SystemError, EPIPE);
    EXPECT_EQ(stalled.Count, 0u);
    std::array<std::uint8_t, 18> descriptor{};
    EXPECT_EQ(device->GetDescriptor(Platform::DescriptorTypeDevice, 0, 0, descriptor).Result.SystemError,
              EPIPE);
    EXPECT_TRUE(VendorRequest(*device, 4, 2, value).IsOk()) << "the other requests still answer";
}

// Two bytes are requested but the buffer holds one, so the call is refused with EINVAL.
TEST_F(DescriptionTest, ShortDataBufferIsRefused)
{
    auto& instrument = Bus.AddInstrument({});
    auto platform = MakePlatform();
    auto device = Open(*platform, instrument);
    ASSERT_NE(device, nullptr);
    std::array<std::uint8_t, 1> data{};
    const auto refused = device->ControlTransfer({0xC0, 4, 0, 0, 2}, data);
    EXPECT_EQ(refused.Result.Status, EStatus::Failed);
    EXPECT_EQ(refused.Result.SystemError, EINVAL);
}

// ---------------------------------------------------------------------------------------------

enum class EWatch
{
    // The Hotplug case leaves the backend's own choice of watch; Polling sets ForcePolling, which
    // IsPolling must then report.
    Hotplug,
    Polling,
};

class HotplugTest : public LibUsbFixture, public testing::WithParamInterface<EWatch>
{
protected:
    // The listener is attached once the platform exists; TearDown detaches it so nothing is
    // notified after the test body ends.
    void SetUp() override
    {
        LibUsbFixture::SetUp();
        LibUsb::CLibUsbOptions options = TestOptions();
        options.ForcePolling = GetParam() == EWatch::Polling;
        Platform = MakePlatform(options);
        Platform->SetListener(&Listener);
    }

    void TearDown() override { Platform->SetListener(nullptr); }

    // Compares with the count taken before the test's own action, so only a change that came after
    // that action counts.
    bool WaitForChange(int before)
    {
        return WaitUntil([&] { return Listener.Changes.load() > before; });
    }

    CCountingListener Listener;
    std::unique_ptr<LibUsb::CLibUsbPlatform> Platform;
};

TEST_P(HotplugTest, ArrivalAndRemovalAreNotified)
{
    EXPECT_EQ(Platform->IsPolling(), GetParam() == EWatch::Polling);
    // Added without being plugged, so the arrival is caused by the test's Plug below.
    auto& instrument = Bus.AddInstrument({}, false);
    int before = Listener.Changes.load();
    instrument.Plug();
    Bus.Settle();
    ASSERT_TRUE(WaitForChange(before));
    const std::string path = PathOf(instrument);
    EXPECT_TRUE(IsListed(*Platform, path));

    before = Listener.Changes.load();
    instrument.Unplug();
    Bus.Settle();
    ASSERT_TRUE(WaitForChange(before));
    EXPECT_FALSE(IsListed(*Platform, path));
}

// After an unplug and a plug the same instrument gets a different path, and the old one drops out
// of the list.
TEST_P(HotplugTest, AnInstrumentThatComesBackHasANewPath)
{
    auto& instrument = Bus.AddInstrument({});
    const std::string first = PathOf(instrument);
    ASSERT_TRUE(IsListed(*Platform, first));
    instrument.Unplug();
    instrument.Plug();
    Bus.Settle();
    const std::string second = PathOf(instrument);
    EXPECT_NE(second, first);
    ASSERT_TRUE(WaitUntil([&] { return IsListed(*Platform, second); }));
    EXPECT_FALSE(IsListed(*Platform, first));
}

TEST_P(HotplugTest, NothingIsNotifiedAfterTheListenerIsCleared)
{
    auto& instrument = Bus.AddInstrument({}, false);
    Platform->SetListener(nullptr);
    const int before = Listener.Changes.load();
    instrument.Plug();
    Bus.Settle();
    // Waiting until the instrument is listed shows the platform has seen the arrival; the sleep of
    // two poll periods then gives a polling watch time to notify if it still would.
    ASSERT_TRUE(WaitUntil([&] { return IsListed(*Platform, PathOf(instrument)); }));
    std::this_thread::sleep_for(2 * TestOptions().PollPeriod);
    EXPECT_EQ(Listener.Changes.load(), before);
}

INSTANTIATE_TEST_SUITE_P(Watch, HotplugTest, testing::Values(EWatch::Hotplug, EWatch::Polling),
                         [](const auto& info)
                         { return info.param == EWatch::Hotplug ? "Hotplug" : "Polling"; });

// ---------------------------------------------------------------------------------------------

class ExclusiveOpenTest : public LibUsbFixture
{
};

// Two platforms in one process: once one holds the instrument, an open through either platform,
// the holder's included, is refused as held with EBUSY until the holder is released.
TEST_F(ExclusiveOpenTest, SecondOpenIsRefusedAsHeldUntilTheFirstCloses)
{
    auto& instrument = Bus.AddInstrument({});
    auto ours = MakePlatform();
    auto theirs = MakePlatform();
    auto held = Open(*theirs, instrument);
    ASSERT_NE(held, nullptr);

    for (Platform::IUsbPlatform* platform : {ours.get(), theirs.get()})
    {
        std::unique_ptr<Platform::IWinUsbDevice> device;
        const Platform::CResult refused = platform->OpenWinUsb(PathOf(instrument), device);
        EXPECT_EQ(refused.Status, EStatus::HeldByOther);
        EXPECT_EQ(refused.SystemError, EBUSY);
        EXPECT_EQ(device, nullptr);
    }
    held.reset();
    EXPECT_NE(Open(*ours, instrument), nullptr);
}

// An instrument held elsewhere is refused as held but still appears in the listing.
TEST_F(ExclusiveOpenTest, InstrumentHeldByAnotherApplicationIsRefusedAsHeld)
{
    Emulator::CInstrumentConfig config;
    config.Faults.HeldByAnotherApplication = true;
    auto& instrument = Bus.AddInstrument(config);
    auto platform = MakePlatform();
    std::unique_ptr<Platform::IWinUsbDevice> device;
    EXPECT_EQ(platform->OpenWinUsb(PathOf(instrument), device).Status, EStatus::HeldByOther);
    EXPECT_TRUE(IsListed(*platform, PathOf(instrument))) << "it is listed all the same";
}

// The test runs as root, which would open the node whatever its mode, so the override is dropped
// while the open is tried; the scope ends before access is given back.
TEST_F(ExclusiveOpenTest, DeviceNodeUsersMayNotOpenIsAPermissionProblem)
{
    auto& instrument = Bus.AddInstrument({});
    auto platform = MakePlatform();
    Bus.SetAccess(instrument, false);
    {
        CNoFileAccessOverride asUser;
        std::unique_ptr<Platform::IWinUsbDevice> device;
        const Platform::CResult refused = platform->OpenWinUsb(PathOf(instrument), device);
        EXPECT_EQ(refused.Status, EStatus::NoPermission);
        EXPECT_EQ(refused.SystemError, EACCES);
        const std::string text = platform->SystemErrorText(refused.SystemError);
        EXPECT_TRUE(text.starts_with("Permission denied: this user may not use the instrument's USB device."))
            << text;
        EXPECT_NE(text.find("udev rule 70-frelk-solen.rules"), std::string::npos) << text;
    }
    Bus.SetAccess(instrument, true);
    // Opening again without the file-access capabilities shows that granting access alone is
    // enough.
    CNoFileAccessOverride asUser;
    EXPECT_NE(Open(*platform, instrument), nullptr);
}

// ---------------------------------------------------------------------------------------------

class TransferTest : public LibUsbFixture
{
protected:
    // An assertion failing in SetUp ends the test before the body runs, so the body may rely on
    // Device being open.
    void SetUp() override
    {
        LibUsbFixture::SetUp();
        Instrument = &Bus.AddInstrument({});
        Platform = MakePlatform();
        Device = Open(*Platform, *Instrument);
        ASSERT_NE(Device, nullptr);
    }

    // The device goes before the platform that opened it, so its transfers end while the platform
    // still exists.
    void TearDown() override
    {
        Device.reset();
        Platform.reset();
    }

    Platform::CTransferResult Write(const std::vector<std::uint8_t>& data)
    {
        return Device->WriteSync(BulkOut, data);
    }

    // One packet's worth: the interrupt pipe's packets are 16 bytes.
    Platform::CResult StartInterruptRead(CPendingRead& read)
    {
        // The read is limited to 16 bytes, the interrupt pipe's maximum packet size checked in
        // DescriptionTest.
        return Device->StartRead(InterruptIn, std::span(read.Buffer).first(16), read.Record);
    }

    // Owned by Bus; the fixture only keeps a pointer to it.
    Emulator::CEmulatedInstrument* Instrument = nullptr;
    std::unique_ptr<LibUsb::CLibUsbPlatform> Platform;
    std::unique_ptr<Platform::IWinUsbDevice> Device;
};

// The read is started before anything is written and must stay pending for 50 ms; the query
// written afterwards through its own record must then be answered into that same read.
TEST_F(TransferTest, AQueryWrittenWhileAReadWaitsIsAnsweredIntoThatRead)
{
    CPendingRead read;
    ASSERT_TRUE(Device->StartRead(BulkIn, read.Buffer, read.Record).IsOk());
    EXPECT_FALSE(read.Done.Wait(50ms)) << "nothing to read yet";

    CSyncEvent written(CSyncEvent::EReset::Manual);
    COverlapped writeRecord;
    writeRecord.SetEvent(&written);
    const std::vector<std::uint8_t> query = CtrlFrame();
    ASSERT_TRUE(Device->StartWrite(BulkOut, query, writeRecord).IsOk());
    ASSERT_TRUE(written.Wait(5s));
    EXPECT_TRUE(writeRecord.GetResult(false).IsOk());
    EXPECT_EQ(writeRecord.GetResult(false).Count, 18u);

    ASSERT_TRUE(read.Done.Wait(5s));
    const Platform::CTransferResult reply = read.Record.GetResult(false);
    ASSERT_TRUE(reply.IsOk());
    ASSERT_GE(reply.Count, 18u);
    EXPECT_EQ(LengthField(read.Buffer.data()), reply.Count) << "one frame per transfer";
    EXPECT_EQ(read.Buffer[7], 7) << "a Ctrl reply";
}

// Each read gets exactly the one frame the instrument sent for it, never a part of one or the
// rest of an earlier one.
TEST_F(TransferTest, EveryReadTakesOneWholeFrame)
{
    // Each exchange starts a fresh read before writing, and the instrument must have recorded
    // exactly the three 18-byte queries.
    for (int exchange = 0; exchange < 3; ++exchange)
    {
        CPendingRead read;
        ASSERT_TRUE(Device->StartRead(BulkIn, read.Buffer, read.Record).IsOk());
        ASSERT_TRUE(Write(CtrlFrame()).IsOk());
        ASSERT_TRUE(read.Done.Wait(5s)) << exchange;
        const Platform::CTransferResult reply = read.Record.GetResult(false);
        ASSERT_TRUE(reply.IsOk()) << exchange;
        EXPECT_EQ(LengthField(read.Buffer.data()), reply.Count) << exchange;
    }
    EXPECT_EQ(FrameSizes(*Instrument), (std::vector<std::uint32_t>{18, 18, 18}));
}

// Starting a record that is already in flight is refused with EBUSY and leaves the first read
// running.
TEST_F(TransferTest, RecordInFlightCannotStartAgain)
{
    CPendingRead read;
    ASSERT_TRUE(Device->StartRead(BulkIn, read.Buffer, read.Record).IsOk());
    const Platform::CResult again = Device->StartRead(BulkIn, read.Buffer, read.Record);
    EXPECT_EQ(again.Status, EStatus::Failed);
    EXPECT_EQ(again.SystemError, EBUSY);
    EXPECT_TRUE(read.Record.IsInFlight()) << "the first read goes on";
    // Reset here because the fixture would otherwise destroy the device in TearDown, after this
    // record has gone out of scope.
    Device.reset(); // ends the read while its record exists
    EXPECT_EQ(read.Record.GetResult(false).Result.Status, EStatus::Cancelled);
}

// Reading from an OUT pipe, writing to an IN pipe, the unknown endpoints 0x05 and 0x07, and a
// zero-length packet policy on an IN pipe are all refused with EINVAL; no record goes into flight.
TEST_F(TransferTest, TransfersOnPipesOfTheWrongKindAreRefused)
{
    CPendingRead read;
    COverlapped record;
    const std::vector<std::uint8_t> data = CtrlFrame();
    EXPECT_EQ(Device->StartRead(BulkOut, read.Buffer, read.Record).SystemError, EINVAL);
    EXPECT_EQ(Device->StartWrite(BulkIn, data, record).SystemError, EINVAL);
    EXPECT_EQ(Device->StartWrite(0x05, data, record).SystemError, EINVAL);
    EXPECT_EQ(Device->SetShortPacketTerminate(BulkIn, true).SystemError, EINVAL);
    EXPECT_EQ(Device->AbortPipe(0x07).SystemError, EINVAL);
    EXPECT_FALSE(read.Record.IsInFlight());
}

// Aborting one pipe ends only the reads on that pipe and completes them before AbortPipe returns,
// so the event is already set without a wait.
TEST_F(TransferTest, AbortEndsPendingReadsOfThatPipeOnly)
{
    CPendingRead bulk;
    CPendingRead interrupt;
    ASSERT_TRUE(Device->StartRead(BulkIn, bulk.Buffer, bulk.Record).IsOk());
    ASSERT_TRUE(StartInterruptRead(interrupt).IsOk());

    ASSERT_TRUE(Device->AbortPipe(BulkIn).IsOk());
    EXPECT_TRUE(bulk.Done.IsSet()) << "the event is set before AbortPipe returns";
    EXPECT_EQ(bulk.Record.GetResult(false).Result.Status, EStatus::Cancelled);
    EXPECT_TRUE(interrupt.Record.IsInFlight());

    ASSERT_TRUE(Device->AbortPipe(InterruptIn).IsOk());
    EXPECT_EQ(interrupt.Record.GetResult(false).Result.Status, EStatus::Cancelled);
}

// The injected event is shorter than the 16-byte read, so the read ends with exactly its 5 bytes.
TEST_F(TransferTest, InterruptDataArrivesOnTheInterruptPipe)
{
    CPendingRead interrupt;
    ASSERT_TRUE(StartInterruptRead(interrupt).IsOk());
    const std::uint8_t event[] = {1, 2, 3, 4, 5};
    Instrument->InjectInterrupt(event);
    ASSERT_TRUE(interrupt.Done.Wait(5s));
    const Platform::CTransferResult result = interrupt.Record.GetResult(false);
    ASSERT_TRUE(result.IsOk());
    EXPECT_EQ(std::vector<std::uint8_t>(interrupt.Buffer.begin(), interrupt.Buffer.begin() + result.Count),
              std::vector<std::uint8_t>(std::begin(event), std::end(event)));
}

// Opening again right after the reset shows that destroying the device also released the
// instrument.
TEST_F(TransferTest, DestroyingTheDeviceEndsItsTransfersFirst)
{
    CPendingRead bulk;
    CPendingRead interrupt;
    ASSERT_TRUE(Device->StartRead(BulkIn, bulk.Buffer, bulk.Record).IsOk());
    ASSERT_TRUE(StartInterruptRead(interrupt).IsOk());
    Device.reset();
    EXPECT_EQ(bulk.Record.GetResult(false).Result.Status, EStatus::Cancelled);
    EXPECT_EQ(interrupt.Record.GetResult(false).Result.Status, EStatus::Cancelled);
    EXPECT_NE(Open(*Platform, *Instrument), nullptr) << "released";
}

// ---------------------------------------------------------------------------------------------

// A transfer of whole packets only ends where the device sees a zero-length packet; without one
// the instrument takes the next transfer as its continuation.
class ZeroPacketTest : public TransferTest, public testing::WithParamInterface<bool>
{
};

// 512 and 1024 are whole multiples of the 512-byte bulk packet and end on a packet boundary, while
// 18 ends in a short packet. Without a zero-length packet the instrument sees one 1554-byte frame;
// with one it sees three. The written count is the data size either way.
TEST_P(ZeroPacketTest, FrameOfWholePacketsEndsOnlyWithAZeroLengthPacket)
{
    const bool terminate = GetParam();
    ASSERT_TRUE(Device->SetShortPacketTerminate(BulkOut, terminate).IsOk());
    for (std::uint32_t size : {512u, 1024u, 18u})
    {
        const Platform::CTransferResult written = Write(CtrlFrame(size));
        ASSERT_TRUE(written.IsOk()) << size;
        EXPECT_EQ(written.Count, size);
    }
    const std::vector<std::uint32_t> expected =
        terminate ? std::vector<std::uint32_t>{512, 1024, 18} : std::vector<std::uint32_t>{512 + 1024 + 18};
    EXPECT_EQ(FrameSizes(*Instrument), expected);
}

INSTANTIATE_TEST_SUITE_P(Policy, ZeroPacketTest, testing::Bool(),
                         [](const auto& info) { return info.param ? "ShortPacketTerminate" : "Off"; });

// ---------------------------------------------------------------------------------------------

class UnplugTest : public TransferTest
{
};

// After an unplug, transfers in flight end as NoDevice and later writes, reads and descriptor
// requests fail the same way without starting; AbortPipe still succeeds, with nothing left to
// abort.
TEST_F(UnplugTest, TransfersInFlightEndAsNoDeviceAndNothingNewStarts)
{
    CPendingRead bulk;
    CPendingRead interrupt;
    ASSERT_TRUE(Device->StartRead(BulkIn, bulk.Buffer, bulk.Record).IsOk());
    ASSERT_TRUE(StartInterruptRead(interrupt).IsOk());

    Instrument->Unplug();
    ASSERT_TRUE(bulk.Done.Wait(5s));
    ASSERT_TRUE(interrupt.Done.Wait(5s));
    EXPECT_EQ(bulk.Record.GetResult(false).Result.Status, EStatus::NoDevice);
    EXPECT_EQ(interrupt.Record.GetResult(false).Result.Status, EStatus::NoDevice);

    EXPECT_EQ(Device->StartRead(BulkIn, bulk.Buffer, bulk.Record).Status, EStatus::NoDevice);
    EXPECT_FALSE(bulk.Record.IsInFlight());
    const Platform::CTransferResult write = Device->WriteSync(BulkOut, CtrlFrame());
    EXPECT_EQ(write.Result.Status, EStatus::NoDevice);
    EXPECT_EQ(write.Count, 0u);
    std::array<std::uint8_t, 18> descriptor{};
    EXPECT_EQ(Device->GetDescriptor(Platform::DescriptorTypeDevice, 0, 0, descriptor).Result.Status,
              EStatus::NoDevice);
    EXPECT_TRUE(Device->AbortPipe(BulkIn).IsOk());
}

// Closing the handle of an unplugged device ends its read as NoDevice; the old path stays unknown,
// and the instrument plugged in again is listed under its new path and opens.
TEST_F(UnplugTest, TheHandleOfAGoneDeviceClosesAndTheReturnIsANewDevice)
{
    CPendingRead bulk;
    ASSERT_TRUE(Device->StartRead(BulkIn, bulk.Buffer, bulk.Record).IsOk());
    const std::string before = PathOf(*Instrument);
    Instrument->Unplug();
    Device.reset();
    EXPECT_EQ(bulk.Record.GetResult(false).Result.Status, EStatus::NoDevice);

    std::unique_ptr<Platform::IWinUsbDevice> stale;
    EXPECT_EQ(Platform->OpenWinUsb(before, stale).Status, EStatus::NoDevice);
    Instrument->Plug();
    Bus.Settle();
    ASSERT_TRUE(WaitUntil([&] { return IsListed(*Platform, PathOf(*Instrument)); }));
    EXPECT_NE(Open(*Platform, *Instrument), nullptr);
}

} // namespace
} // namespace Frelk::Umockdev::Test

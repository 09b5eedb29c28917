// The emulated instrument on the usbredir wire, against a stand-in for QEMU's side: how it is
// announced and re-announced, its descriptors under repeated resets, its transfers, the pipe
// faults as the wire shows them (stall and its clearing, a transfer that never completes, a
// device that vanishes with transfers in flight) and the audio function beside it.
#include "emulator/UsbRequests.h"
#include "emulator/usbredir/AudioFunction.h"
#include "emulator/usbredir/ConfigurationLayout.h"
#include "emulator/usbredir/UsbredirServer.h"
#include "frelk/BuildSettings.h"
#include "tests/kernel-usb/FakeHostController.h"
#include "tests/usb-platform/BusTestSupport.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>

namespace Frelk::Emulator::Usbredir::Test
{
namespace
{

using namespace std::chrono_literals;
using Bus::EPipeFault;

// usbredir's headers are packed: their wider fields are compared as values (+field), never
// bound to references.

constexpr std::uint8_t InterruptIn = Usb::InterruptInEndpoint;
// Endpoint addresses of the instrument's own interface, used by the bulk and interrupt transfers
// below.
constexpr std::uint8_t BulkIn = Usb::BulkInEndpoint;
constexpr std::uint8_t BulkOut = Usb::BulkOutEndpoint;
// The length each full bulk IN read asks for; only the short-read test asks for less (8).
constexpr std::uint32_t ReadSize = 49152;

// Standard request bmRequestType values: 0x80 is device-to-host to the device, 0x82 device-to-host
// to an endpoint, 0x02 host-to-device to an endpoint; the three request codes are the standard
// GET_STATUS, CLEAR_FEATURE and GET_DESCRIPTOR.
constexpr std::uint8_t DeviceIn = 0x80;
constexpr std::uint8_t EndpointIn = 0x82;
constexpr std::uint8_t EndpointOut = 0x02;
constexpr std::uint8_t GetStatus = 0;
constexpr std::uint8_t ClearFeature = 1;
constexpr std::uint8_t GetDescriptor = 6;

// The fault strikes on the next bulk OUT transfer.
Bus::CPipeFault StrikingAtOnce(EPipeFault fault)
{
    // Only the kind is set; every other field keeps its default.
    Bus::CPipeFault striking;
    striking.Kind = fault;
    return striking;
}

class AdapterTest : public testing::Test
{
protected:
    // The destructor body runs before any member is destroyed, so the explicit resets close the
    // host's connection and stop the server before its socket's folder is removed.
    ~AdapterTest() override
    {
        Host.reset();
        Server.reset();
        std::filesystem::remove_all(m_folder);
    }

    // The server with an instrument of this configuration, and a host connected to it that has
    // seen the device announced.
    void Start(CInstrumentConfig config = {}, bool offerAudio = false)
    {
        std::string error;
        // The server listens on the socket in this test's own temporary folder, with the audio
        // function offered only when asked.
        Server = CUsbredirServer::Start({SocketPath(), offerAudio}, std::move(config), true, error);
        ASSERT_NE(Server, nullptr) << error;
        Host = std::make_unique<CFakeHostController>(SocketPath());
        ASSERT_TRUE(Host->Connected());
        // The connect header must have arrived, within PumpUntil's default limit, before any test
        // step runs.
        ASSERT_TRUE(Host->PumpUntil([&] { return Host->DevicePresent(); }));
    }

    std::string SocketPath() const { return m_folder + "/usb.sock"; }

    CEmulatedInstrument& Instrument() { return Server->Instrument(); }

    std::optional<CControlReply> Descriptor(std::uint8_t type, std::uint8_t index, std::uint16_t length,
                                            std::uint16_t language = 0)
    {
        // wValue holds the descriptor type in its high byte and the index in its low byte, so type
        // 3 with index 2 gives 0x0302; wIndex carries the language id.
        return Host->ControlAndWait(DeviceIn, GetDescriptor, static_cast<std::uint16_t>(type << 8 | index),
                                    language, length);
    }

    // The status of a bulk transfer once answered; none when it stays unanswered.
    std::optional<std::uint8_t> StatusOf(std::uint64_t id, std::chrono::milliseconds limit = 5000ms)
    {
        // A reply missing after the limit becomes nullopt, so tests can expect "no answer" as a
        // value.
        const auto reply = Host->WaitForBulk(id, limit);
        return reply ? std::optional(reply->Header.status) : std::nullopt;
    }

    std::optional<std::uint8_t> EndpointHalted(std::uint8_t endpoint)
    {
        // Standard GET_STATUS to an endpoint, whose address goes in wIndex; the first byte of the
        // two-byte answer has the halt bit at bit 0, so 1 means halted and 0 not.
        const auto reply = Host->ControlAndWait(EndpointIn, GetStatus, 0, endpoint, 2);
        // A missing, failed or wrongly sized answer becomes nullopt, so a comparison with 0 or 1
        // then fails.
        if (!reply || reply->Header.status != usb_redir_success || reply->Data.size() != 2)
        {
            return std::nullopt;
        }
        return reply->Data[0];
    }

    bool WaitUntilNoClient()
    {
        // Polls the server, for up to 5 s, until it has noticed the client going away.
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (Server->HasClient() && std::chrono::steady_clock::now() < deadline)
        {
            std::this_thread::sleep_for(1ms);
        }
        return !Server->HasClient();
    }

    std::unique_ptr<CUsbredirServer> Server;
    std::unique_ptr<CFakeHostController> Host;

private:
    static std::string MakeFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "frelk-usbredir-XXXXXX").string();
        // mkdtemp fills in the XXXXXX in place and creates the folder; on failure the result is an
        // empty string.
        return mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
    }

    const std::string m_folder = MakeFolder();
};

TEST_F(AdapterTest, TheInstrumentIsAnnouncedWithItsInterfaceAndEndpoints)
{
    Start();
    // Exactly one connect header arrives on connection, with the vendor id from the build
    // settings.
    ASSERT_EQ(Host->Connects.size(), 1u);
    const usb_redir_device_connect_header& connect = Host->Connects[0];
    EXPECT_EQ(connect.speed, usb_redir_speed_high);
    EXPECT_EQ(+connect.vendor_id, Settings::UsbVendorId);
    EXPECT_EQ(+connect.product_id, 58);
    EXPECT_EQ(+connect.device_version_bcd, 3);

    ASSERT_TRUE(Host->InterfaceInfo);
    EXPECT_EQ(+Host->InterfaceInfo->interface_count, 1u);
    // 0xFF is the vendor-specific interface class.
    EXPECT_EQ(Host->InterfaceInfo->interface_class[0], 0xFF);

    ASSERT_TRUE(Host->EpInfo);
    const usb_redir_ep_info_header& endpoints = *Host->EpInfo;
    // EndpointIndex maps an address to its slot in usbredir's arrays; address 0x00 is the control
    // endpoint.
    EXPECT_EQ(endpoints.type[EndpointIndex(0x00)], usb_redir_type_control);
    EXPECT_EQ(endpoints.type[EndpointIndex(InterruptIn)], usb_redir_type_interrupt);
    EXPECT_EQ(endpoints.interval[EndpointIndex(InterruptIn)], 1);
    EXPECT_EQ(+endpoints.max_packet_size[EndpointIndex(InterruptIn)], 16);
    for (std::uint8_t bulk : {BulkIn, BulkOut})
    {
        EXPECT_EQ(endpoints.type[EndpointIndex(bulk)], usb_redir_type_bulk);
        EXPECT_EQ(+endpoints.max_packet_size[EndpointIndex(bulk)], 512);
    }
    // An address no interface uses is reported as invalid.
    EXPECT_EQ(endpoints.type[EndpointIndex(0x03)], usb_redir_type_invalid);
}

// A PC's firmware and then the kernel reset the device and read its descriptors, several times.
TEST_F(AdapterTest, RepeatedResetsAndDescriptorReadsAreAnsweredAlike)
{
    Start();
    // A string descriptor: length 28, type 3, then 13 UTF-16LE characters of 2 bytes each (2 + 26
    // = 28).
    const std::vector<std::uint8_t> product = {28,  3, 'F', 0, 'r', 0, 'e', 0, 'l', 0, 'k', 0, ' ', 0,
                                               'S', 0, 'o', 0, 'l', 0, 'e', 0, 'n', 0, ' ', 0, '3', 0};
    // Three rounds of reset, descriptor reads and configuration, and each round must get identical
    // answers.
    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE("round " + std::to_string(round));
        Host->Reset();
        // Asks for 64 bytes; the device descriptor is 18, and a short reply is what a host
        // expects.
        const auto device = Descriptor(Usb::DeviceDescriptorType, 0, 64);
        ASSERT_TRUE(device);
        EXPECT_EQ(device->Header.status, usb_redir_success);
        ASSERT_EQ(device->Data.size(), 18u);
        // Bytes 10 and 11 of a device descriptor are idProduct, whose low byte must match the
        // product id of the connect header.
        EXPECT_EQ(device->Data[10], 58);
        // The first 9 bytes are the configuration header; bytes 2 and 3 are wTotalLength,
        // little-endian, so 0x20 0x00 gives 32, which the next read asks for in full.
        const auto head = Descriptor(Usb::ConfigurationDescriptorType, 0, 9);
        ASSERT_TRUE(head);
        ASSERT_EQ(head->Data.size(), 9u);
        const std::uint16_t total = static_cast<std::uint16_t>(head->Data[2] | head->Data[3] << 8);
        const auto whole = Descriptor(Usb::ConfigurationDescriptorType, 0, total);
        ASSERT_TRUE(whole);
        EXPECT_EQ(whole->Data.size(), total);
        EXPECT_TRUE(CConfigurationLayout::Parse(whole->Data));
        // 0x0409 is the US English language id.
        const auto name = Descriptor(Usb::StringDescriptorType, Usb::ProductStringIndex, 255, 0x0409);
        ASSERT_TRUE(name);
        EXPECT_EQ(name->Data, product);
        const std::uint64_t configured = Host->SetConfiguration(1);
        // The configuration status arrives keyed by the id the request was sent with.
        ASSERT_TRUE(Host->PumpUntil([&] { return Host->ConfigurationStatus.contains(configured); }));
        EXPECT_EQ(Host->ConfigurationStatus[configured].status, usb_redir_success);
    }
    EXPECT_EQ(Host->Connects.size(), 1u) << "resets do not make a new device";
}

TEST_F(AdapterTest, AFrameSentOutIsAnsweredIntoTheWaitingRead)
{
    Start();
    // The read is queued first and must stay pending, since the instrument only answers requests.
    const std::uint64_t read = Host->BulkIn(BulkIn, ReadSize);
    Host->Pump(50ms);
    EXPECT_FALSE(Host->BulkReplies.contains(read)) << "nothing to read before a request";

    const std::uint64_t write = Host->BulkOut(BulkOut, Bus::Test::VersionQuery());
    const auto written = Host->WaitForBulk(write);
    ASSERT_TRUE(written);
    EXPECT_EQ(written->Header.status, usb_redir_success);
    // A successful bulk OUT reports the length it took, here the whole frame.
    EXPECT_EQ(+written->Header.length, Bus::Test::VersionQuery().size());
    const auto answer = Host->WaitForBulk(read);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->Header.status, usb_redir_success);
    // The answer that fills the waiting read is a frame of the control protocol.
    EXPECT_EQ(Bus::Test::ProtocolIdOf(answer->Data), Bus::Test::CtrlProtocol);
    EXPECT_EQ(+answer->Header.length, answer->Data.size());
}

TEST_F(AdapterTest, AReadTooShortForTheFrameBabblesAndLosesIt)
{
    Start();
    // An 8-byte read cannot hold the answer frame, so it ends in babble.
    const std::uint64_t shortRead = Host->BulkIn(BulkIn, 8);
    Host->BulkOut(BulkOut, Bus::Test::VersionQuery());
    EXPECT_EQ(StatusOf(shortRead), usb_redir_babble);
    const std::uint64_t next = Host->BulkIn(BulkIn, ReadSize);
    // The frame is gone after the babble, so a full-size read then gets nothing within 200 ms.
    EXPECT_EQ(StatusOf(next, 200ms), std::nullopt);
}

TEST_F(AdapterTest, VendorRequestsComeFromTheInstrumentAndUnknownOnesStall)
{
    Start();
    // 0xC0 is a device-to-host vendor request to the device; the known request answers with its
    // two bytes.
    const auto mode = Host->ControlAndWait(0xC0, VendorMode, 0, 0, 2);
    ASSERT_TRUE(mode);
    EXPECT_EQ(mode->Header.status, usb_redir_success);
    EXPECT_EQ(mode->Data, (CBytes{0, 0}));
    // An unknown vendor request code stalls.
    const auto unknown = Host->ControlAndWait(0xC0, 0x77, 0, 0, 2);
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->Header.status, usb_redir_stall);
    // 0x40 is host-to-device vendor; even a known request code stalls in this direction.
    const auto out = Host->ControlAndWait(0x40, VendorMode, 0, 0, 2, {1, 2});
    ASSERT_TRUE(out);
    EXPECT_EQ(out->Header.status, usb_redir_stall) << "the instrument takes no requests from the host";
}

// Leaving the bus is a disconnect; whatever the host sent before it heard of it stays unanswered,
// and the instrument back on the bus is a new device.
TEST_F(AdapterTest, UnplugAndPlugAreADisconnectAndANewConnect)
{
    Start();
    Instrument().Unplug();
    // Sent after the unplug but before the host has pumped the disconnect, so it reaches the
    // adapter while the device is gone.
    const std::uint64_t late = Host->Control(DeviceIn, GetDescriptor, Usb::DeviceDescriptorType << 8, 0, 18);
    ASSERT_TRUE(Host->PumpUntil([&] { return Host->Disconnects == 1; }));
    Instrument().Plug();
    ASSERT_TRUE(Host->PumpUntil([&] { return Host->Connects.size() == 2; }));
    EXPECT_TRUE(Host->DevicePresent());
    const auto device = Descriptor(Usb::DeviceDescriptorType, 0, 18);
    ASSERT_TRUE(device);
    EXPECT_EQ(device->Header.status, usb_redir_success);
    // The late request gets no answer, not even from the device that is back.
    EXPECT_FALSE(Host->ControlReplies.contains(late));
}

TEST_F(AdapterTest, AQuickUnplugAndPlugIsStillSeenAsTwoDevices)
{
    Start();
    // No pump between the two calls, so the adapter must still report a disconnect and a fresh
    // connect.
    Instrument().Unplug();
    Instrument().Plug();
    ASSERT_TRUE(Host->PumpUntil([&] { return Host->Connects.size() == 2; }));
    EXPECT_EQ(Host->Disconnects, 1);
}

// A bulk OUT stall halts the endpoint until the host clears the halt, as on hardware.
TEST_F(AdapterTest, AStallHaltsTheEndpointUntilTheHostClearsIt)
{
    Start();
    Server->SetPipeFault(StrikingAtOnce(EPipeFault::StallBulkOut));
    EXPECT_EQ(StatusOf(Host->BulkOut(BulkOut, Bus::Test::VersionQuery())), usb_redir_stall);
    // The halt outlives the struck transfer: the endpoint reports halted, and the next write
    // stalls again.
    EXPECT_EQ(EndpointHalted(BulkOut), 1);
    EXPECT_EQ(StatusOf(Host->BulkOut(BulkOut, Bus::Test::VersionQuery())), usb_redir_stall);

    // CLEAR_FEATURE with feature selector 0 (ENDPOINT_HALT) on the endpoint given in wIndex.
    const auto cleared = Host->ControlAndWait(EndpointOut, ClearFeature, 0, BulkOut, 0);
    ASSERT_TRUE(cleared);
    EXPECT_EQ(cleared->Header.status, usb_redir_success);
    EXPECT_EQ(EndpointHalted(BulkOut), 0);
    // The read is queued before the write so that the answer frame has somewhere to go.
    const std::uint64_t read = Host->BulkIn(BulkIn, ReadSize);
    EXPECT_EQ(StatusOf(Host->BulkOut(BulkOut, Bus::Test::VersionQuery())), usb_redir_success);
    EXPECT_EQ(StatusOf(read), usb_redir_success);
}

TEST_F(AdapterTest, AResetClearsAHalt)
{
    Start();
    Server->SetPipeFault(StrikingAtOnce(EPipeFault::StallBulkOut));
    EXPECT_EQ(StatusOf(Host->BulkOut(BulkOut, Bus::Test::VersionQuery())), usb_redir_stall);
    // A device reset clears the halt, as well as clearing it by request.
    Host->Reset();
    EXPECT_EQ(EndpointHalted(BulkOut), 0);
    EXPECT_EQ(StatusOf(Host->BulkOut(BulkOut, Bus::Test::VersionQuery())), usb_redir_success);
}

struct CFaultCase
{
    const char* Name;
    EPipeFault Fault;
    std::uint8_t WriteStatus;               // of the bulk OUT transfer it strikes on
    // nullopt means the read stays unanswered for the 500 ms the test waits.
    std::optional<std::uint8_t> ReadStatus; // of the bulk IN transfer waiting for the answer
};

class PipeFaultTest : public AdapterTest, public testing::WithParamInterface<CFaultCase>
{
};

TEST_P(PipeFaultTest, TheFaultShowsAsTheWireCanShowIt)
{
    Start();
    // Each case strikes on the test's one bulk OUT transfer, with the read already waiting.
    Server->SetPipeFault(StrikingAtOnce(GetParam().Fault));
    const std::uint64_t read = Host->BulkIn(BulkIn, ReadSize);
    EXPECT_EQ(StatusOf(Host->BulkOut(BulkOut, Bus::Test::VersionQuery())), GetParam().WriteStatus);
    EXPECT_EQ(StatusOf(read, 500ms), GetParam().ReadStatus);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, PipeFaultTest,
    testing::Values(
        CFaultCase{"StallBulkIn", EPipeFault::StallBulkIn, usb_redir_success, usb_redir_stall},
        CFaultCase{"WriteError", EPipeFault::WriteError, usb_redir_ioerror, std::nullopt},
        CFaultCase{"ReadFailsOnce", EPipeFault::ReadFailsOnce, usb_redir_success, usb_redir_ioerror},
        CFaultCase{"ReadKeepsFailing", EPipeFault::ReadKeepsFailing, usb_redir_success, usb_redir_ioerror}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(AdapterTest, AWriteThatNeverCompletesEndsOnlyWhenCancelled)
{
    Start();
    Server->SetPipeFault(StrikingAtOnce(EPipeFault::WriteNeverCompletes));
    const std::uint64_t write = Host->BulkOut(BulkOut, Bus::Test::VersionQuery());
    // The struck write gets no answer within 300 ms, neither success nor error.
    EXPECT_EQ(StatusOf(write, 300ms), std::nullopt);
    Host->Cancel(write);
    // Cancelling is what ends it, with the cancelled status.
    EXPECT_EQ(StatusOf(write), usb_redir_cancelled);
}

TEST_F(AdapterTest, ADeviceThatVanishesLeavesItsTransfersInFlightUnanswered)
{
    Start();
    Server->SetPipeFault(StrikingAtOnce(EPipeFault::VanishInFlight));
    const std::uint64_t read = Host->BulkIn(BulkIn, ReadSize);
    const std::uint64_t write = Host->BulkOut(BulkOut, Bus::Test::VersionQuery());
    // The vanishing shows up as a disconnect; the extra 100 ms of pumping gives any late answer a
    // chance to show up.
    ASSERT_TRUE(Host->PumpUntil([&] { return Host->Disconnects == 1; }));
    Host->Pump(100ms);
    EXPECT_FALSE(Host->BulkReplies.contains(read));
    EXPECT_FALSE(Host->BulkReplies.contains(write));
    // The instrument itself has left the bus as well.
    EXPECT_FALSE(Instrument().IsAttached());
}

// What the host sent before it heard of the disconnect goes unanswered too, even what arrives
// before the disconnect is sent: QEMU takes an endpoint's transfers back in order only.
TEST_F(AdapterTest, TransfersBehindTheOneInFlightAreNotAnsweredEither)
{
    Start();
    Server->SetPipeFault(StrikingAtOnce(EPipeFault::VanishInFlight));
    const std::uint64_t first = Host->BulkOut(BulkOut, Bus::Test::VersionQuery());
    const std::uint64_t second = Host->BulkOut(BulkOut, Bus::Test::VersionQuery());
    // Sent behind the two writes, before the host has heard of the disconnect; it must go
    // unanswered like them.
    const std::uint64_t control =
        Host->Control(DeviceIn, GetDescriptor, Usb::DeviceDescriptorType << 8, 0, 18);
    ASSERT_TRUE(Host->PumpUntil([&] { return Host->Disconnects == 1; }));
    Host->Pump(100ms);
    EXPECT_FALSE(Host->BulkReplies.contains(first));
    EXPECT_FALSE(Host->BulkReplies.contains(second));
    EXPECT_FALSE(Host->ControlReplies.contains(control));
}

TEST_F(AdapterTest, WritesQueueBehindOneThatNeverCompletes)
{
    Start();
    Server->SetPipeFault(StrikingAtOnce(EPipeFault::WriteNeverCompletes));
    const std::uint64_t stuck = Host->BulkOut(BulkOut, Bus::Test::VersionQuery());
    // The pump lets the stuck write reach the adapter before the fault is removed, so only that
    // write is struck.
    Host->Pump(50ms);
    Server->SetPipeFault(std::nullopt);
    const std::uint64_t behind = Host->BulkOut(BulkOut, Bus::Test::VersionQuery());
    // The second write is a normal one, yet it waits behind the stuck write on the same endpoint.
    EXPECT_EQ(StatusOf(behind, 300ms), std::nullopt) << "it would overtake the stuck write";
    Host->Cancel(stuck);
    // Cancelling the stuck write answers it; the test does not check whether the queued write then
    // completes.
    EXPECT_EQ(StatusOf(stuck), usb_redir_cancelled);
}

TEST_F(AdapterTest, InterruptDataIsSentOnceTheHostReceives)
{
    Start();
    // Injected before the host receives; it must be held back, not dropped.
    Instrument().InjectInterrupt(std::vector<std::uint8_t>{1, 2, 3});
    Host->Pump(50ms);
    EXPECT_TRUE(Host->Interrupts.empty());
    // Starting to receive first answers with a status, then delivers the held data.
    Host->StartInterruptReceiving(InterruptIn);
    ASSERT_TRUE(Host->PumpUntil([&] { return !Host->Interrupts.empty(); }));
    ASSERT_FALSE(Host->InterruptStatus.empty());
    EXPECT_EQ(Host->InterruptStatus[0].status, usb_redir_success);
    EXPECT_EQ(Host->Interrupts[0].Endpoint, InterruptIn);
    EXPECT_EQ(Host->Interrupts[0].Data, (CBytes{1, 2, 3}));
}

TEST_F(AdapterTest, AStalledInterruptEndpointStopsTheReceiving)
{
    Start();
    Server->SetPipeFault(StrikingAtOnce(EPipeFault::StallInterrupt));
    Host->StartInterruptReceiving(InterruptIn);
    // The bulk OUT transfer is what sets off the fault; the exchange itself still succeeds.
    EXPECT_EQ(StatusOf(Host->BulkOut(BulkOut, Bus::Test::VersionQuery())), usb_redir_success);
    // The first status answers the start of receiving; the second reports the stall that ended it.
    ASSERT_TRUE(Host->PumpUntil([&] { return Host->InterruptStatus.size() == 2; }));
    EXPECT_EQ(Host->InterruptStatus[1].status, usb_redir_stall);
    // The stalled interrupt endpoint stays halted, as a stalled bulk endpoint does.
    EXPECT_EQ(EndpointHalted(InterruptIn), 1);
}

TEST_F(AdapterTest, ANewClientIsServedTheDeviceAgain)
{
    Start();
    // Destroying the host closes its connection; the server must notice that before the new client
    // connects.
    Host.reset();
    ASSERT_TRUE(WaitUntilNoClient());
    Host = std::make_unique<CFakeHostController>(SocketPath());
    // The new client gets the full announcement again, without a plug or unplug.
    ASSERT_TRUE(Host->PumpUntil([&] { return Host->DevicePresent(); }));
}

// ---------------------------------------------------------------------------------------------

class AudioFunctionTest : public AdapterTest
{
};

TEST_F(AudioFunctionTest, TheOsOffersAudioControlStreamingAndMidiInterfaces)
{
    // With audio offered, four interfaces are announced.
    Start({}, true);
    ASSERT_TRUE(Host->InterfaceInfo);
    const usb_redir_interface_info_header& interfaces = *Host->InterfaceInfo;
    ASSERT_EQ(+interfaces.interface_count, 4u);
    // Pairs of class and subclass: the vendor-specific instrument interface, then audio class 1
    // with subclasses 1 (control), 2 (streaming) and 3 (MIDI streaming).
    const std::vector<std::pair<int, int>> classes = {{0xFF, 0}, {1, 1}, {1, 2}, {1, 3}};
    for (std::size_t i = 0; i < classes.size(); ++i)
    {
        // Interfaces are numbered 0 to 3, in this order.
        EXPECT_EQ(interfaces.interface[i], i);
        EXPECT_EQ(interfaces.interface_class[i], classes[i].first);
        EXPECT_EQ(interfaces.interface_subclass[i], classes[i].second);
    }
    EXPECT_EQ(Host->EpInfo->type[EndpointIndex(AudioEndpoints::MidiIn)], usb_redir_type_bulk);
    // The playback endpoint is absent until its streaming interface picks a setting with
    // bandwidth.
    EXPECT_EQ(Host->EpInfo->type[EndpointIndex(AudioEndpoints::PlaybackOut)], usb_redir_type_invalid)
        << "streaming starts in its zero-bandwidth setting";

    const auto head = Descriptor(Usb::ConfigurationDescriptorType, 0, 9);
    ASSERT_TRUE(head);
    // Reads the whole configuration, with wTotalLength taken from bytes 2 and 3 of the header.
    const auto whole = Descriptor(Usb::ConfigurationDescriptorType, 0, head->Data[2] | head->Data[3] << 8);
    ASSERT_TRUE(whole);
    // Byte 4 of the configuration header is bNumInterfaces.
    EXPECT_EQ(whole->Data[4], 4) << "bNumInterfaces";
    const auto layout = CConfigurationLayout::Parse(whole->Data);
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->Interfaces.size(), 4u);
}

TEST_F(AudioFunctionTest, TheStreamingSettingBringsItsEndpointBeforeItsStatus)
{
    Start({}, true);
    // Alternate setting 1 of interface 2, the streaming one.
    const std::uint64_t set = Host->SetAltSetting(2, 1);
    ASSERT_TRUE(Host->PumpUntil([&] { return Host->AltSettingStatus.contains(set); }));
    EXPECT_EQ(Host->AltSettingStatus[set].status, usb_redir_success);
    const int playback = EndpointIndex(AudioEndpoints::PlaybackOut);
    // The endpoint info is read right after the status arrives, so it must already have been
    // updated by then.
    EXPECT_EQ(Host->EpInfo->type[playback], usb_redir_type_iso);
    EXPECT_EQ(Host->EpInfo->interval[playback], 4);
    EXPECT_EQ(+Host->EpInfo->max_packet_size[playback], 192);
    // GetAltSetting answers in the alt field of the same status type, keyed by its own id.
    const std::uint64_t get = Host->GetAltSetting(2);
    ASSERT_TRUE(Host->PumpUntil([&] { return Host->AltSettingStatus.contains(get); }));
    EXPECT_EQ(Host->AltSettingStatus[get].alt, 1);
    // An alternate setting the interface lacks stalls.
    const std::uint64_t unknown = Host->SetAltSetting(2, 7);
    ASSERT_TRUE(Host->PumpUntil([&] { return Host->AltSettingStatus.contains(unknown); }));
    EXPECT_EQ(Host->AltSettingStatus[unknown].status, usb_redir_stall);
}

TEST_F(AudioFunctionTest, MidiInputWaitsUntilCancelled)
{
    Start({}, true);
    // With no MIDI input to send, the read stays pending until cancelled.
    const std::uint64_t read = Host->BulkIn(AudioEndpoints::MidiIn, 512);
    EXPECT_EQ(StatusOf(read, 200ms), std::nullopt);
    Host->Cancel(read);
    EXPECT_EQ(StatusOf(read), usb_redir_cancelled);
    // MIDI OUT on the same function is accepted while the read sits cancelled.
    EXPECT_EQ(StatusOf(Host->BulkOut(AudioEndpoints::MidiOut, {0x09, 0x90, 0x3C, 0x40})), usb_redir_success);
}

TEST_F(AudioFunctionTest, UpdateModeOffersTheInstrumentInterfaceOnly)
{
    CInstrumentConfig config;
    config.Mode = ComponentUpdate;
    Start(config, true);
    ASSERT_TRUE(Host->InterfaceInfo);
    // In update mode the audio function is left out even when offered.
    EXPECT_EQ(+Host->InterfaceInfo->interface_count, 1u);
}

// ---------------------------------------------------------------------------------------------

struct CLayoutCase
{
    const char* Name;
    std::vector<std::uint8_t> Bytes;
};

class ConfigurationLayoutTest : public testing::TestWithParam<CLayoutCase>
{
};

TEST_P(ConfigurationLayoutTest, MalformedDescriptorSetsAreRefused)
{
    // Each case names what is wrong with its bytes; Parse must refuse them all.
    EXPECT_FALSE(CConfigurationLayout::Parse(GetParam().Bytes));
}

INSTANTIATE_TEST_SUITE_P(
    Malformed, ConfigurationLayoutTest,
    testing::Values(CLayoutCase{"Empty", {}},
                    CLayoutCase{"NotAConfiguration", {9, 4, 9, 0, 1, 1, 0, 0x80, 50}},
                    CLayoutCase{"TotalLengthDiffers", {9, 2, 18, 0, 1, 1, 0, 0x80, 50}},
                    CLayoutCase{"DescriptorRunsPastTheEnd", {9, 2, 11, 0, 1, 1, 0, 0x80, 50, 9, 4}},
                    CLayoutCase{"ZeroLengthDescriptor", {9, 2, 11, 0, 1, 1, 0, 0x80, 50, 0, 0}},
                    CLayoutCase{"EndpointBeforeAnyInterface",
                                {9, 2, 16, 0, 1, 1, 0, 0x80, 50, 7, 5, 0x81, 3, 16, 0, 1}}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(AudioFunction, ItsInterfacesFollowTheHighestOneAndTheCountsAddUp)
{
    // A configuration of our own whose one interface has the number 5.
    const std::vector<std::uint8_t> own = {9, 2, 18, 0, 1, 1, 0, 0xC0, 50, 9, 4, 5, 0, 0, 0xFF, 0, 0, 0};
    const auto combined = WithAudioFunction(own);
    ASSERT_TRUE(combined);
    // After merging, wTotalLength (bytes 2 and 3) equals the real size of the combined bytes.
    EXPECT_EQ((*combined)[2] | (*combined)[3] << 8, static_cast<int>(combined->size()));
    // bNumInterfaces counts the own interface plus the three audio ones.
    EXPECT_EQ((*combined)[4], 4);
    const auto layout = CConfigurationLayout::Parse(*combined);
    ASSERT_TRUE(layout);
    std::vector<int> numbers;
    for (const CInterfaceLayout& owner : layout->Interfaces)
    {
        numbers.push_back(owner.Number);
    }
    // The audio interfaces are numbered on from the highest own one, here 6 to 8.
    EXPECT_EQ(numbers, (std::vector<int>{5, 6, 7, 8}));
    ASSERT_NE(layout->FindInterface(7), nullptr);
    // The streaming interface has two alternate settings, and the playback endpoint comes in
    // setting 1.
    EXPECT_EQ(layout->FindInterface(7)->AltSettings.size(), 2u);
    EXPECT_EQ(layout->FindInterface(7)->FindAltSetting(1)->Endpoints.at(0).Address,
              AudioEndpoints::PlaybackOut);
    // Bytes that are no configuration yield no result.
    EXPECT_FALSE(WithAudioFunction(std::vector<std::uint8_t>{1, 2, 3}));
}

} // namespace
} // namespace Frelk::Emulator::Usbredir::Test

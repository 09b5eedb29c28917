// Transfers on the emulated bus: completion on the device thread, both driver kinds, abort and
// cancel, unplug and shutdown with transfers in flight.
#include "external/orvel/usb/platform/CompletionQueue.h"
#include "external/orvel/usb/platform/LegacyIoctl.h"
#include "external/orvel/usb/platform/SyncEvent.h"
#include "tests/usb-platform/BusTestSupport.h"

#include <array>
#include <cerrno>

namespace Frelk::Emulator::Bus::Test
{
namespace
{
using namespace std::chrono_literals;
using Platform::CCompletionQueue;
using Platform::COverlapped;
using Platform::CSyncEvent;
using Platform::EStatus;

// QueryPipes must list the pipes in this order, interrupt IN, bulk IN, bulk OUT, with the ids that
// BusTestSupport.h gives them.
TEST_F(BusFixture, TheInstrumentsPipesAreListed)
{
    auto device = OpenWinUsb(Plug());
    const auto pipes = device->QueryPipes();
    ASSERT_EQ(pipes.size(), 3u);
    EXPECT_EQ(pipes[0].Type, Platform::EPipeType::Interrupt);
    EXPECT_EQ(pipes[0].PipeId, InterruptPipe);
    EXPECT_EQ(pipes[1].Type, Platform::EPipeType::Bulk);
    EXPECT_EQ(pipes[1].PipeId, BulkInPipe);
    EXPECT_EQ(pipes[2].Type, Platform::EPipeType::Bulk);
    EXPECT_EQ(pipes[2].PipeId, BulkOutPipe);
}

TEST_F(BusFixture, TransfersCompleteOnTheDeviceThreadNeverOnTheCallersStack)
{
    auto device = OpenWinUsb(Plug());
    std::array<std::uint8_t, 49152> buffer{};
    const auto query = VersionQuery();
    CSignalledRecord read;
    CSignalledRecord write;

    // The gate goes up before the starts, so neither transfer can complete inside StartRead or
    // StartWrite on this thread.
    BlockDeviceThread();
    ASSERT_TRUE(device->StartRead(BulkInPipe, buffer, read.Record).IsOk());
    ASSERT_TRUE(device->StartWrite(BulkOutPipe, query, write.Record).IsOk());
    // Started, but nothing can complete while the device thread is held.
    EXPECT_TRUE(read.Record.IsInFlight());
    EXPECT_TRUE(write.Record.IsInFlight());
    // GetResult(false) does not wait, so it reports Pending while the device thread is held.
    EXPECT_EQ(write.Record.GetResult(false).Result.Status, EStatus::Pending);
    // The 20 ms wait must time out: the event stays unset until the gate opens.
    EXPECT_FALSE(write.Done.Wait(20ms));
    ReleaseDeviceThread();

    ASSERT_TRUE(write.Done.Wait(5s));
    const auto written = write.Record.GetResult(true);
    EXPECT_TRUE(written.IsOk());
    // Count is the whole 18-byte query.
    EXPECT_EQ(written.Count, query.size());
    // The version query is answered by one frame, which completes the pending read.
    ASSERT_TRUE(read.Done.Wait(5s));
    const auto received = read.Record.GetResult(true);
    ASSERT_TRUE(received.IsOk());
    // Only the bytes the read filled are parsed; bytes 4 to 7 of the reply hold its protocol id.
    EXPECT_EQ(ProtocolIdOf(std::span(buffer).first(received.Count)), CtrlProtocol);
}

TEST_F(BusFixture, AStartedRecordCannotBeStartedAgain)
{
    auto device = OpenWinUsb(Plug());
    std::array<std::uint8_t, 64> buffer{};
    CSignalledRecord read;
    ASSERT_TRUE(device->StartRead(BulkInPipe, buffer, read.Record).IsOk());
    // A record already in flight is refused with EBUSY rather than restarted.
    const auto again = device->StartRead(BulkInPipe, buffer, read.Record);
    EXPECT_EQ(again.Status, EStatus::Failed);
    EXPECT_EQ(again.SystemError, EBUSY);
    // A read on the OUT pipe fails too; with the record still busy, this check alone does not show
    // which of the two causes the refusal.
    EXPECT_EQ(device->StartRead(BulkOutPipe, buffer, read.Record).Status, EStatus::Failed);
    device.reset(); // ends the read before its record goes
}

TEST_F(BusFixture, AbortPipeReturnsWithThePipesTransfersCancelled)
{
    auto device = OpenWinUsb(Plug());
    std::array<std::uint8_t, 64> bulk{};
    std::array<std::uint8_t, 16> interrupt{};
    CSignalledRecord bulkRead;
    CSignalledRecord interruptRead;
    ASSERT_TRUE(device->StartRead(BulkInPipe, bulk, bulkRead.Record).IsOk());
    ASSERT_TRUE(device->StartRead(InterruptPipe, interrupt, interruptRead.Record).IsOk());

    // AbortPipe returns only after the cancellation: the non-waiting GetResult and the event
    // already show it, while the interrupt pipe's read stays in flight.
    ASSERT_TRUE(device->AbortPipe(BulkInPipe).IsOk());
    const auto aborted = bulkRead.Record.GetResult(false);
    EXPECT_EQ(aborted.Result.Status, EStatus::Cancelled);
    EXPECT_EQ(aborted.Result.SystemError, ECANCELED);
    EXPECT_TRUE(bulkRead.Done.IsSet());
    EXPECT_TRUE(interruptRead.Record.IsInFlight());
    device.reset(); // ends the interrupt read before its record goes
}

TEST_F(BusFixture, InterruptDataCompletesAnInterruptRead)
{
    CEmulatedInstrument& instrument = Plug();
    auto device = OpenWinUsb(instrument);
    std::array<std::uint8_t, 16> buffer{};
    CSignalledRecord read;
    ASSERT_TRUE(device->StartRead(InterruptPipe, buffer, read.Record).IsOk());
    const std::array<std::uint8_t, 3> data{1, 2, 3};
    // Three injected bytes complete the read with Count 3, and buffer[2] shows that the last byte
    // was copied.
    instrument.InjectInterrupt(data);
    ASSERT_TRUE(read.Done.Wait(5s));
    const auto result = read.Record.GetResult(true);
    ASSERT_TRUE(result.IsOk());
    ASSERT_EQ(result.Count, 3u);
    EXPECT_EQ(buffer[2], 3);
}

TEST_F(BusFixture, AFrameLargerThanTheReadBufferOverflows)
{
    auto device = OpenWinUsb(Plug());
    std::array<std::uint8_t, 8> tooSmall{};
    CSignalledRecord read;
    // The 8-byte buffer cannot hold the reply frame, so the read fails with EOVERFLOW.
    ASSERT_TRUE(device->StartRead(BulkInPipe, tooSmall, read.Record).IsOk());
    // 18 bytes: four header words and the CRC, with no payload.
    ASSERT_EQ(device->WriteSync(BulkOutPipe, VersionQuery()).Count, 18u);
    ASSERT_TRUE(read.Done.Wait(5s));
    const auto result = read.Record.GetResult(true);
    EXPECT_EQ(result.Result.Status, EStatus::Failed);
    EXPECT_EQ(result.Result.SystemError, EOVERFLOW);
}

TEST_F(BusFixture, WriteSyncReturnsTheCountOrTheInstrumentsRefusal)
{
    auto device = OpenWinUsb(Plug());
    const auto written = device->WriteSync(BulkOutPipe, VersionQuery());
    EXPECT_TRUE(written.IsOk());
    EXPECT_EQ(written.Count, 18u);
    // Longer than the largest frame the instrument takes: the pipe stalls.
    const std::vector<std::uint8_t> oversized(49153, 0);
    // WriteSync reports the stall as Failed with EPIPE rather than as a short count.
    const auto refused = device->WriteSync(BulkOutPipe, oversized);
    EXPECT_EQ(refused.Result.Status, EStatus::Failed);
    EXPECT_EQ(refused.Result.SystemError, EPIPE);
}

// A device that stopped taking data: the write stays in flight, reads still work, and only an
// abort ends the write.
TEST_F(BusFixture, AHeldBulkOutWriteEndsOnlyWhenAborted)
{
    CEmulatedInstrument& instrument = Plug();
    CDeviceFaults faults;
    // The bulk OUT write is held in flight and never reaches the instrument, as the empty Frames
    // below shows.
    faults.BulkOutNeverCompletes = true;
    m_bus.SetDeviceFaults(instrument, faults);
    auto device = OpenWinUsb(instrument);
    const auto query = VersionQuery();
    CSignalledRecord write;
    ASSERT_TRUE(device->StartWrite(BulkOutPipe, query, write.Record).IsOk());
    std::array<std::uint8_t, 16> interrupt{};
    CSignalledRecord read;
    ASSERT_TRUE(device->StartRead(InterruptPipe, interrupt, read.Record).IsOk());
    // The interrupt read completing proves the device thread still runs while the write is held.
    instrument.InjectInterrupt(std::array<std::uint8_t, 1>{1});
    ASSERT_TRUE(read.Done.Wait(5s));

    EXPECT_FALSE(write.Done.IsSet());
    EXPECT_TRUE(write.Record.IsInFlight());
    EXPECT_TRUE(instrument.Observe().Frames.empty());
    // AbortPipe on the OUT pipe is what ends the write, and its event is already set when the call
    // returns.
    ASSERT_TRUE(device->AbortPipe(BulkOutPipe).IsOk());
    EXPECT_TRUE(write.Done.IsSet());
    EXPECT_EQ(write.Record.GetResult(false).Result.Status, EStatus::Cancelled);
}

// Without short-packet-terminate a write of whole packets has no visible end: the instrument
// takes the next write as its continuation and sees one wrong frame instead of two.
class ShortPacketTerminate : public BusFixture, public testing::WithParamInterface<bool>
{
};

TEST_P(ShortPacketTerminate, DecidesWhetherAWholePacketFrameEndsOnItsOwn)
{
    const bool policy = GetParam();
    CEmulatedInstrument& instrument = Plug();
    auto device = OpenWinUsb(instrument);
    // The policy is set before any write, so it governs both frames below.
    ASSERT_TRUE(device->SetShortPacketTerminate(BulkOutPipe, policy).IsOk());
    // A payload of 512 - 18 bytes makes the frame exactly 512 bytes, a whole number of 512-byte
    // packets with no short packet to end it.
    const auto wholePackets = MakeFrame(CtrlProtocol, 0, std::vector<std::uint8_t>(512 - 18, 0));
    ASSERT_EQ(wholePackets.size(), 512u);
    ASSERT_TRUE(device->WriteSync(BulkOutPipe, wholePackets).IsOk());
    // The 18-byte query follows. With the policy on, the first frame ends on its own and the
    // instrument sees 512 and 18 bytes; with it off, the instrument reads both writes as one
    // 530-byte frame.
    ASSERT_TRUE(device->WriteSync(BulkOutPipe, VersionQuery()).IsOk());

    const auto frames = instrument.Observe().Frames;
    if (policy)
    {
        ASSERT_EQ(frames.size(), 2u);
        EXPECT_EQ(frames[0].Size, 512u);
        EXPECT_EQ(frames[1].Size, 18u);
    }
    else
    {
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0].Size, 530u);
    }
}

INSTANTIATE_TEST_SUITE_P(Policy, ShortPacketTerminate, testing::Bool());

// Each test here gets a LegacyControl instrument, a legacy handle to it and a completion queue
// attached under Key, which the completions of that handle carry.
class LegacyTransfers : public BusFixture
{
protected:
    void SetUp() override
    {
        m_instrument = &Plug(EDriverKind::LegacyControl);
        m_device = OpenLegacy(*m_instrument);
        ASSERT_TRUE(m_device->AttachCompletionQueue(m_queue, Key).IsOk());
    }

    static constexpr std::uintptr_t Key = 11;
    CEmulatedInstrument* m_instrument = nullptr;
    CCompletionQueue m_queue;
    std::unique_ptr<Platform::ILegacyDevice> m_device;
};

TEST_F(LegacyTransfers, CompletionsArriveInTheQueueWithTheDevicesKey)
{
    std::array<std::uint8_t, 49152> buffer{};
    const auto query = VersionQuery();
    COverlapped read;
    COverlapped write;
    ASSERT_TRUE(m_device->StartRead(buffer, read).IsOk());
    ASSERT_TRUE(m_device->StartWrite(query, write).IsOk());

    // The write completes first although the read was started first, because the read needs the
    // instrument's reply to the write.
    const auto first = m_queue.Get(5s);
    ASSERT_EQ(first.Outcome, CCompletionQueue::EWait::Completion);
    EXPECT_EQ(first.Key, Key);
    EXPECT_EQ(first.Record, &write);
    // GetResult(false) need not wait, because the queue entry already means the record is done.
    EXPECT_EQ(write.GetResult(false).Count, query.size());
    const auto second = m_queue.Get(5s);
    ASSERT_EQ(second.Record, &read);
    EXPECT_EQ(second.Key, Key);
    const auto received = read.GetResult(false);
    ASSERT_TRUE(received.IsOk());
    EXPECT_EQ(ProtocolIdOf(std::span(buffer).first(received.Count)), CtrlProtocol);
}

TEST_F(LegacyTransfers, ASecondQueueCannotBeAttached)
{
    CCompletionQueue other;
    // A handle that already has the queue attached in SetUp refuses a second one.
    EXPECT_EQ(m_device->AttachCompletionQueue(other, 12).Status, EStatus::Failed);
}

TEST_F(LegacyTransfers, CancelIoReturnsWithThePendingReadCancelledAndQueued)
{
    std::array<std::uint8_t, 64> buffer{};
    COverlapped read;
    ASSERT_TRUE(m_device->StartRead(buffer, read).IsOk());
    // CancelIo returns with the read already cancelled and its completion already in the queue,
    // which Get(0ms) takes without waiting.
    ASSERT_TRUE(m_device->CancelIo().IsOk());
    EXPECT_EQ(read.GetResult(false).Result.Status, EStatus::Cancelled);
    const auto entry = m_queue.Get(0ms);
    EXPECT_EQ(entry.Outcome, CCompletionQueue::EWait::Completion);
    EXPECT_EQ(entry.Record, &read);
}

TEST_F(LegacyTransfers, DriverEventsSetTheRegisteredEventUntilUnregistered)
{
    // An auto-reset event: each Wait that succeeds clears it, so IsSet below only sees a later
    // injection.
    CSyncEvent notification(CSyncEvent::EReset::Auto);
    ASSERT_TRUE(m_device->RegisterEventNotification(notification).IsOk());
    const std::array<std::uint8_t, 4> record{9, 8, 7, 6};
    m_instrument->InjectInterrupt(record);
    ASSERT_TRUE(notification.Wait(5s));

    std::array<std::uint8_t, 16> fetched{};
    // The first GetEvent fetches the injected record; a second finds nothing left and returns 0
    // bytes.
    const auto first = m_device->IoControl(Platform::LegacyIoctl::GetEvent, {}, fetched);
    ASSERT_TRUE(first.IsOk());
    EXPECT_EQ(fetched[0], 9);
    EXPECT_EQ(m_device->IoControl(Platform::LegacyIoctl::GetEvent, {}, fetched).Count, 0u);

    ASSERT_TRUE(m_device->UnregisterEventNotification(notification).IsOk());
    // Unregistering an event that is no longer registered fails.
    EXPECT_EQ(m_device->UnregisterEventNotification(notification).Status, EStatus::Failed);
    m_instrument->InjectInterrupt(record);
    // Let the device thread handle the injection before looking.
    m_bus.RaiseDevicesChanged();
    // Two notifications: the change from the plug in SetUp plus the one just raised.
    m_listener.WaitFor(2);
    // The injection made after unregistering must not set the event.
    EXPECT_FALSE(notification.IsSet());
}

TEST_F(LegacyTransfers, EventRegistrationDoesNotGoThroughIoControl)
{
    // Registration has its own call; sending the RegisterEvent code through IoControl is answered
    // Unsupported, even with a handle buffer.
    const std::array<std::uint8_t, 8> handle{};
    EXPECT_EQ(m_device->IoControl(Platform::LegacyIoctl::RegisterEvent, handle, {}).Result.Status,
              EStatus::Unsupported);
}

TEST_F(BusFixture, UnplugCompletesTransfersInFlightWithNoDevice)
{
    CEmulatedInstrument& instrument = Plug();
    auto device = OpenWinUsb(instrument);
    std::array<std::uint8_t, 64> buffer{};
    CSignalledRecord read;
    ASSERT_TRUE(device->StartRead(BulkInPipe, buffer, read.Record).IsOk());
    // Unplugging completes the read in flight with NoDevice and ENODEV.
    instrument.Unplug();
    ASSERT_TRUE(read.Done.Wait(5s));
    const auto result = read.Record.GetResult(true);
    EXPECT_EQ(result.Result.Status, EStatus::NoDevice);
    EXPECT_EQ(result.Result.SystemError, ENODEV);
    CSignalledRecord again;
    // A start after the unplug is refused at once and leaves the record idle, so nothing waits on
    // it.
    EXPECT_EQ(device->StartRead(BulkInPipe, buffer, again.Record).Status, EStatus::NoDevice);
    EXPECT_FALSE(again.Record.IsInFlight());
}

TEST_F(BusFixture, ClosingAHandleCancelsWhatItStartedBeforeReturning)
{
    CEmulatedInstrument& instrument = Plug(EDriverKind::LegacyTrace);
    auto device = OpenLegacy(instrument);
    CCompletionQueue queue;
    ASSERT_TRUE(device->AttachCompletionQueue(queue, 3).IsOk());
    std::array<std::uint8_t, 64> buffer{};
    COverlapped read;
    ASSERT_TRUE(device->StartRead(buffer, read).IsOk());
    // Destroying the handle cancels the read and queues its completion before reset returns, so
    // neither check below has to wait.
    device.reset();
    EXPECT_EQ(read.GetResult(false).Result.Status, EStatus::Cancelled);
    EXPECT_EQ(queue.Get(0ms).Record, &read);
}

TEST_F(BusFixture, ShutdownWithTransfersInFlightCancelsThemAndJoins)
{
    CEmulatedInstrument& winUsbInstrument = Plug();
    CEmulatedInstrument& legacyInstrument = Plug(EDriverKind::LegacySkarn);
    auto winUsb = OpenWinUsb(winUsbInstrument);
    auto legacy = OpenLegacy(legacyInstrument);
    CCompletionQueue queue;
    ASSERT_TRUE(legacy->AttachCompletionQueue(queue, 5).IsOk());
    std::array<std::uint8_t, 64> bulk{};
    std::array<std::uint8_t, 16> interrupt{};
    std::array<std::uint8_t, 64> legacyBuffer{};
    CSignalledRecord bulkRead;
    CSignalledRecord interruptRead;
    COverlapped legacyRead;
    ASSERT_TRUE(winUsb->StartRead(BulkInPipe, bulk, bulkRead.Record).IsOk());
    ASSERT_TRUE(winUsb->StartRead(InterruptPipe, interrupt, interruptRead.Record).IsOk());
    ASSERT_TRUE(legacy->StartRead(legacyBuffer, legacyRead).IsOk());

    // Shutdown cancels the transfers of both driver kinds before it returns; the results are read
    // without waiting.
    m_bus.Shutdown();
    for (const COverlapped* record : {&bulkRead.Record, &interruptRead.Record, &legacyRead})
    {
        const auto result = record->GetResult(false);
        EXPECT_EQ(result.Result.Status, EStatus::Cancelled);
    }
    EXPECT_TRUE(bulkRead.Done.IsSet());
    EXPECT_EQ(queue.Get(0ms).Record, &legacyRead);

    // Handles and sessions outlive the bus's thread and still answer.
    std::array<std::uint8_t, 2> mode{};
    // Each call below, on a handle or on the session, answers NoDevice or an empty list.
    EXPECT_EQ(winUsb->ControlTransfer({0xC0, 2, 0, 0, 2}, mode).Result.Status, EStatus::NoDevice);
    CSignalledRecord late;
    EXPECT_EQ(winUsb->StartRead(BulkInPipe, bulk, late.Record).Status, EStatus::NoDevice);
    EXPECT_EQ(winUsb->WriteSync(BulkOutPipe, VersionQuery()).Result.Status, EStatus::NoDevice);
    std::unique_ptr<Platform::IWinUsbDevice> reopened;
    EXPECT_EQ(m_platform->OpenWinUsb(m_bus.GetPath(winUsbInstrument), reopened).Status, EStatus::NoDevice);
    EXPECT_TRUE(m_platform->ListInterfaces(Platform::EInterfaceClass::WinUsb).Paths.empty());
    // A second Shutdown must return too.
    m_bus.Shutdown();
}

// The reboot runs on the instrument's scheduler, which the bus runs on its device thread: the
// instrument leaves, comes back under a new path and reports the mode it was sent to.
TEST_F(BusFixture, ARebootRequestBringsTheInstrumentBackAsANewDevice)
{
    constexpr std::uint32_t RebootMsg = 4;
    constexpr std::uint8_t UpdateMode = 4;
    CEmulatedInstrument& instrument = Plug();
    const std::string before = m_bus.GetPath(instrument);
    auto device = OpenWinUsb(instrument);
    // Cleared so that the two changes counted next are the instrument leaving and returning.
    m_listener.Clear();
    // The reboot frame carries the mode as its one payload byte.
    ASSERT_TRUE(device->WriteSync(BulkOutPipe, MakeFrame(CtrlProtocol, RebootMsg, {UpdateMode})).IsOk());

    EXPECT_EQ(m_listener.WaitFor(2),
              (std::vector<ENotification>{ENotification::Changed, ENotification::Changed}));
    const std::string after = m_bus.GetPath(instrument);
    ASSERT_FALSE(after.empty());
    // The instrument comes back under a new path, which the reopen below uses through GetPath.
    EXPECT_NE(after, before);
    auto reopened = OpenWinUsb(instrument);
    std::array<std::uint8_t, 2> mode{};
    ASSERT_TRUE(reopened->ControlTransfer({0xC0, 2, 0, 0, 2}, mode).IsOk());
    // The control transfer reads back the mode, whose first byte must be the one the reboot frame
    // sent.
    EXPECT_EQ(mode[0], UpdateMode);
}

// Many transfers from several threads at once against one device, for the sanitizers.
TEST_F(BusFixture, ConcurrentWritersAndAReaderAllComplete)
{
    constexpr int Writers = 3;
    constexpr int QueriesEach = 50;
    auto device = OpenWinUsb(Plug());
    // 3 writers times 50 queries: 150 writes and 150 replies are expected.
    std::atomic<int> replies{0};
    std::thread reader(
        [&]
        {
            std::array<std::uint8_t, 49152> buffer{};
            CSignalledRecord read;
            while (replies < Writers * QueriesEach)
            {
                // The one record is reused, so its manual-reset event is cleared before each
                // start.
                read.Done.Reset();
                if (!device->StartRead(BulkInPipe, buffer, read.Record).IsOk() || !read.Done.Wait(5s))
                {
                    // A refused start or 5 s of silence ends the reader so the join below cannot
                    // hang; the final EXPECT then shows the shortfall.
                    return;
                }
                // Only reads that end well count toward the 150.
                replies += read.Record.GetResult(true).IsOk() ? 1 : 0;
            }
        });
    std::vector<std::thread> writers;
    std::atomic<int> written{0};
    for (int w = 0; w < Writers; ++w)
    {
        writers.emplace_back(
            [&]
            {
                for (int i = 0; i < QueriesEach; ++i)
                {
                    written += device->WriteSync(BulkOutPipe, VersionQuery()).IsOk() ? 1 : 0;
                }
            });
    }
    for (auto& writer : writers)
    {
        writer.join();
    }
    // The writers are joined first; the reader ends once 150 replies have arrived or on its own
    // failure.
    reader.join();
    EXPECT_EQ(written, Writers * QueriesEach);
    EXPECT_EQ(replies, Writers * QueriesEach);
}

} // namespace
} // namespace Frelk::Emulator::Bus::Test

// Device I/O of both driver kinds over the emulated bus: reads and writes on the worker threads,
// sequence numbers, the frame size limit, closing with a read pending, interrupt data and
// driver events, failures, and tearing down with transfers in flight.
#include "emulator/bus/DeviceFaults.h"
#include "tests/usb/ManagerFixture.h"

#include <array>

namespace Orvel::USB::Test
{
namespace
{

using namespace std::chrono_literals;

// The Ctrl version query; the instrument answers it with a version reply (message 1).
const std::array<std::uint8_t, 18> VersionQuery = {0, 0, 0, 0x12, 0, 0, 0, 7,    0,
                                                   0, 0, 0, 0,    0, 0, 0, 0x47, 0xD3};

// Reads a big-endian 32-bit value at offset. at() throws on a frame too short to hold it. For
// example, VersionQuery's first four bytes 0, 0, 0, 0x12 give 18, its own length.
std::uint32_t Word(const std::vector<std::uint8_t>& frame, std::size_t offset)
{
    return static_cast<std::uint32_t>(frame.at(offset) << 24 | frame.at(offset + 1) << 16 |
                                      frame.at(offset + 2) << 8 | frame.at(offset + 3));
}

// Every test runs once for each driver kind in the instantiation at the end. IsLegacy is true for
// any kind other than WinUsb.
class DeviceIoTest : public CManagerFixture, public testing::WithParamInterface<EDriverKind>
{
protected:
    bool IsLegacy() const { return GetParam() != EDriverKind::WinUsb; }

    // Plugs the instrument, waits for its arrival and opens that slot. A negative slot means
    // nothing arrived; the port is then left closed for the caller's assertion to catch.
    std::int32_t PlugAndOpen(CInstrumentConfig config)
    {
        m_instrument = &Plug(config);
        std::int32_t slot = WaitForArrival();
        if (slot >= 0)
        {
            Manager->OpenPort(slot, &Stream, true);
        }
        return slot;
    }

    std::int32_t PlugAndOpen() { return PlugAndOpen(Instrument(GetParam())); }

    // Valid only after PlugAndOpen; before that the pointer is null.
    Frelk::Emulator::CEmulatedInstrument& Device() { return *m_instrument; }

private:
    Frelk::Emulator::CEmulatedInstrument* m_instrument = nullptr;
};

TEST_P(DeviceIoTest, QueuedWriteAndTheAnsweringReadCompleteOnWorkerThreads)
{
    std::int32_t slot = PlugAndOpen();
    ASSERT_EQ(slot, 0);
    // Each round expects both counts to grow by exactly one, so every write gets one answering
    // read.
    for (int round = 1; round <= 3; ++round)
    {
        std::int32_t sequence = Manager->WriteAsync(slot, VersionQuery.data(), VersionQuery.size(), 77);
        ASSERT_TRUE(WaitFor("read", static_cast<std::size_t>(round))) << "round " << round;
        ASSERT_TRUE(WaitFor("write", static_cast<std::size_t>(round)));
        CLogEntry write = Log.All("write").back();
        EXPECT_EQ(write.Result.Code, 0);
        EXPECT_EQ(write.Length, 18u);
        EXPECT_EQ(write.UserValue, 77u);
        EXPECT_EQ(write.Sequence, sequence);
        CLogEntry read = Log.All("read").back();
        EXPECT_EQ(read.Result.Code, 0);
        // The first word holds the frame length, so equality means one read delivered exactly one
        // frame. Word 4 is 7, the protocol id the closing test also sees, and word 12 is 1.
        EXPECT_EQ(Word(read.Data, 0), read.Length) << "one whole frame per read";
        EXPECT_EQ(Word(read.Data, 4), 7u);
        EXPECT_EQ(Word(read.Data, 12), 1u);
        // Both completions arrive on the manager's worker threads, never on the test thread.
        EXPECT_NE(read.Thread, std::this_thread::get_id());
        EXPECT_NE(write.Thread, std::this_thread::get_id());
    }
}

TEST_P(DeviceIoTest, SequenceNumbersFollowEachOtherAndWrapAfterTheLastValue)
{
    std::int32_t slot = PlugAndOpen();
    ASSERT_EQ(slot, 0);
    // Restarting one below LastValue makes the three writes take LastValue - 1, then LastValue,
    // then wrap to 0.
    Manager->GetWriteSequence().Restart(CWriteSequence::LastValue - 1);
    std::vector<std::int32_t> returned;
    for (int i = 0; i < 3; ++i)
    {
        returned.push_back(Manager->WriteAsync(slot, VersionQuery.data(), VersionQuery.size(), 100 + i));
    }
    EXPECT_EQ(returned,
              (std::vector<std::int32_t>{CWriteSequence::LastValue - 1, CWriteSequence::LastValue, 0}));
    ASSERT_TRUE(WaitFor("write", 3));
    std::vector<CLogEntry> writes = Log.All("write");
    for (int i = 0; i < 3; ++i)
    {
        // Writes are reported in the order they were queued, each with its own sequence and user
        // value.
        EXPECT_EQ(writes[i].Sequence, returned[i]);
        EXPECT_EQ(writes[i].UserValue, static_cast<std::uint64_t>(100 + i));
    }
}

TEST_P(DeviceIoTest, AWholeFrameOfTheLargestSizeIsWrittenAndOneByteMoreIsRefused)
{
    std::int32_t slot = PlugAndOpen();
    ASSERT_EQ(slot, 0);
    // Device().Observe() shows what the emulated instrument actually received, separately from the
    // manager's own write report.
    std::vector<std::uint8_t> largest(TransferBufferSize, 0x5A);
    Manager->WriteAsync(slot, largest.data(), largest.size(), 1);
    ASSERT_TRUE(WaitFor("write"));
    EXPECT_EQ(Log.First("write")->Result.Code, 0);
    EXPECT_EQ(Log.First("write")->Length, TransferBufferSize);
    ASSERT_TRUE(WaitUntil([&] { return !Device().Observe().Frames.empty(); }))
        << "a transfer of whole packets must still end (zero-length packet)";
    EXPECT_EQ(Device().Observe().Frames.back().Size, TransferBufferSize);

    // One byte over TransferBufferSize is refused inside WriteAsync itself, with no OS error,
    // before anything reaches the device.
    std::vector<std::uint8_t> tooLong(TransferBufferSize + 1);
    try
    {
        Manager->WriteAsync(slot, tooLong.data(), tooLong.size(), 2);
        FAIL() << "a 49153-byte write was accepted";
    }
    catch (const XUSBException& e)
    {
        EXPECT_EQ(e.GetResult().Code, ResultWriteFailed);
        EXPECT_EQ(e.GetResult().OsError, 0);
    }
}

// A WinUSB-kind device closes by aborting its pipes; a legacy one asks for the version, whose
// answer completes the pending read.
TEST_P(DeviceIoTest, ClosingWithAReadPendingEndsTheReadWithoutDeliveringIt)
{
    std::int32_t slot = PlugAndOpen();
    ASSERT_EQ(slot, 0);
    Manager->ClosePort(slot);
    EXPECT_FALSE(Manager->IsOpen(slot));
    std::vector<Frelk::Emulator::CReceivedFrame> frames = Device().Observe().Frames;
    // A legacy close writes one 18-byte frame with protocol 7 and message 0, which matches
    // VersionQuery.
    if (IsLegacy())
    {
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0].ProtocolId, 7);
        EXPECT_EQ(frames[0].MsgId, 0u);
        EXPECT_EQ(frames[0].Size, 18u);
    }
    else
    {
        EXPECT_TRUE(frames.empty()) << "nothing is written to a device that is being closed";
    }
    // The wait gives any late completion time to arrive, so a zero count means the read was
    // dropped, not just delayed.
    RunFor(100ms);
    EXPECT_EQ(Log.Count("read"), 0u) << "the read of a closing device is not delivered";
}

TEST_P(DeviceIoTest, ClosingAnUnansweringDeviceGivesUpAfterTheDrainLimit)
{
    if (!IsLegacy())
    {
        GTEST_SKIP() << "a WinUSB-kind device is closed without asking it anything";
    }
    CInstrumentConfig config = Instrument(GetParam());
    // The instrument never answers the close's version query, so the close can only end at the
    // CloseDrain limit.
    config.Faults.ReplyFaults = {Frelk::Emulator::Faults::NoReplyTo(7, 0)};
    std::int32_t slot = PlugAndOpen(config);
    ASSERT_EQ(slot, 0);
    Clock::time_point start = Clock::now();
    Manager->ClosePort(slot);
    EXPECT_GE(Clock::now() - start, Manager->GetIoLimits().CloseDrain);
    EXPECT_FALSE(Manager->IsOpen(slot));
    // Reopening and writing again shows that the close which gave up left the device usable.
    Manager->OpenPort(slot, &Stream, true);
    Manager->WriteAsync(slot, VersionQuery.data(), VersionQuery.size(), 5);
    EXPECT_TRUE(WaitFor("read")) << "the device works after the close that gave up";
}

TEST_P(DeviceIoTest, ReopenedDeviceReadsAndWritesAgain)
{
    std::int32_t slot = PlugAndOpen();
    ASSERT_EQ(slot, 0);
    // Three close and open cycles. After each one the read count must grow by exactly one.
    for (int round = 1; round <= 3; ++round)
    {
        Manager->ClosePort(slot);
        Manager->OpenPort(slot, &Stream, true);
        Manager->WriteAsync(slot, VersionQuery.data(), VersionQuery.size(), 5);
        ASSERT_TRUE(WaitFor("read", static_cast<std::size_t>(round))) << "round " << round;
    }
    RunFor(100ms);
    EXPECT_EQ(Log.Count("read"), 3u) << "no stale read of an earlier opening is delivered";
    EXPECT_EQ(Log.Count("stream-error"), 0u);
}

TEST_P(DeviceIoTest, BlockingWriteReturnsTheBytesWritten)
{
    std::int32_t slot = PlugAndOpen();
    ASSERT_EQ(slot, 0);
    // WriteSync returns the bytes written: 18 for VersionQuery.
    EXPECT_EQ(Manager->WriteSync(slot, VersionQuery.data(), VersionQuery.size()), 18u);
    ASSERT_TRUE(WaitFor("read"));
    // The write report is checked only on the legacy kind, where it carries user value 0.
    if (IsLegacy())
    {
        ASSERT_TRUE(WaitFor("write"));
        EXPECT_EQ(Log.First("write")->UserValue, 0u) << "a blocking write is reported with user value 0";
    }
}

TEST_P(DeviceIoTest, InterruptDataReachesTheStream)
{
    std::int32_t slot = PlugAndOpen();
    ASSERT_EQ(slot, 0);
    const std::vector<std::uint8_t> data = {1, 2, 3};
    Device().InjectInterrupt(data);
    ASSERT_TRUE(WaitFor("interrupt"));
    CLogEntry interrupt = *Log.First("interrupt");
    EXPECT_EQ(interrupt.Result.Code, 0);
    // A driver event record is always reported whole, whatever the driver returned.
    std::vector<std::uint8_t> expected = data;
    if (IsLegacy())
    {
        // On the legacy kind the three bytes are padded with zeros to a 16-byte record.
        expected.resize(16, 0);
    }
    EXPECT_EQ(interrupt.Length, expected.size());
    EXPECT_EQ(interrupt.Data, expected);
}

TEST_P(DeviceIoTest, FailedQueuedWriteIsAWriteFailureOnBothKinds)
{
    CInstrumentConfig config = Instrument(GetParam());
    // A 64-byte device limit makes the 100-byte write fail at the device rather than in the
    // manager. The failure therefore arrives in the write report, with an OS error.
    config.MaxMsgSize = 64;
    std::int32_t slot = PlugAndOpen(config);
    ASSERT_EQ(slot, 0);
    std::vector<std::uint8_t> tooLongForTheDevice(100, 1);
    Manager->WriteAsync(slot, tooLongForTheDevice.data(), tooLongForTheDevice.size(), 3);
    ASSERT_TRUE(WaitFor("write"));
    CLogEntry write = *Log.First("write");
    EXPECT_EQ(write.Result.Code, ResultWriteFailed);
    EXPECT_NE(write.Result.OsError, 0);
    // The next write is not blocked by the failed one.
    Manager->WriteAsync(slot, VersionQuery.data(), VersionQuery.size(), 4);
    EXPECT_TRUE(WaitFor("read"));
}

TEST_P(DeviceIoTest, OpenRefusedAsInUseMarksTheDescriptionAndTellsTheFactory)
{
    auto& instrument = Plug(Instrument(GetParam()));
    std::int32_t slot = WaitForArrival();
    ASSERT_EQ(slot, 0);
    Frelk::Emulator::Bus::CDeviceFaults held;
    // The open fails with HeldByOther and EBUSY. The exception carries ResultDeviceInUse with
    // OsError 0, while the factory's device-error report keeps EBUSY.
    held.OpenFailure = Platform::CResult{Platform::EStatus::HeldByOther, EBUSY};
    Bus.SetDeviceFaults(instrument, held);
    try
    {
        Manager->OpenPort(slot, &Stream, true);
        FAIL() << "opened a device another application holds";
    }
    catch (const XUSBException& e)
    {
        EXPECT_EQ(e.GetResult().Code, ResultDeviceInUse);
        EXPECT_EQ(e.GetResult().OsError, 0);
    }
    EXPECT_TRUE(Manager->GetDeviceInfo(slot)->IsInUse());
    EXPECT_FALSE(Manager->IsOpen(slot));
    ASSERT_EQ(Log.Count("device-error"), 1u);
    CLogEntry error = *Log.First("device-error");
    EXPECT_EQ(error.Slot, slot);
    EXPECT_EQ(error.Result.Code, ResultDeviceInUse);
    EXPECT_EQ(error.Result.OsError, EBUSY);
}

TEST_P(DeviceIoTest, OpenWithoutPermissionFailsWithTheSystemText)
{
    auto& instrument = Plug(Instrument(GetParam()));
    std::int32_t slot = WaitForArrival();
    ASSERT_EQ(slot, 0);
    Frelk::Emulator::Bus::CDeviceFaults denied;
    // NoPermission maps to ResultOpenFailed, whose text appends the platform's system text for
    // EACCES. Unlike a held device, it neither marks the slot in use nor reports to the factory.
    denied.OpenFailure = Platform::CResult{Platform::EStatus::NoPermission, EACCES};
    Bus.SetDeviceFaults(instrument, denied);
    try
    {
        Manager->OpenPort(slot, &Stream, true);
        FAIL() << "opened a device without permission";
    }
    catch (const XUSBException& e)
    {
        EXPECT_EQ(e.GetResult().Code, ResultOpenFailed);
        EXPECT_EQ(Manager->GetResultText(e.GetResult()),
                  "Unable to open device: " + PlatformSession->SystemErrorText(EACCES));
    }
    EXPECT_FALSE(Manager->GetDeviceInfo(slot)->IsInUse());
    EXPECT_EQ(Log.Count("device-error"), 0u);
}

TEST_P(DeviceIoTest, DestroyingTheManagerWithTransfersInFlightEndsEveryWorker)
{
    std::int32_t slot = PlugAndOpen();
    ASSERT_EQ(slot, 0);
    for (int i = 0; i < 5; ++i)
    {
        Manager->WriteAsync(slot, VersionQuery.data(), VersionQuery.size(), 9);
    }
    Device().InjectInterrupt(std::vector<std::uint8_t>{7});
    // Destroying the manager must end every worker. The five queued writes and the injected
    // interrupt then add no further log entries.
    Manager.reset();
    std::size_t entries = Log.Entries().size();
    RunFor(100ms);
    EXPECT_EQ(Log.Entries().size(), entries) << "nothing is delivered after the manager is gone";
}

TEST_P(DeviceIoTest, SecondQueuedWriteWaitsForTheFirstToComplete)
{
    std::int32_t slot = PlugAndOpen();
    ASSERT_EQ(slot, 0);
    // With the device thread blocked the first write stays pending. The second WriteAsync then
    // blocks until the releaser frees the thread after 200 ms.
    BlockDeviceThread();
    std::int32_t first = Manager->WriteAsync(slot, VersionQuery.data(), VersionQuery.size(), 1);
    std::thread releaser(
        [this]
        {
            std::this_thread::sleep_for(200ms);
            ReleaseDeviceThread();
        });
    std::int32_t second = Manager->WriteAsync(slot, VersionQuery.data(), VersionQuery.size(), 2);
    // Taken once the second WriteAsync has returned; the first write's report time must not be
    // later than this.
    Clock::time_point secondStarted = Clock::now();
    releaser.join();
    // Sequence numbers stay consecutive even though the second write had to wait.
    EXPECT_EQ(second, first + 1);
    ASSERT_TRUE(WaitFor("write", 2));
    EXPECT_LE(Log.All("write")[0].Time, secondStarted)
        << "the first write had completed before the second started";
}

TEST_P(DeviceIoTest, BlockingWriteGivesUpOnAQueuedWriteStillPendingAfter100Polls)
{
    std::int32_t slot = PlugAndOpen();
    ASSERT_EQ(slot, 0);
    BlockDeviceThread();
    Manager->WriteAsync(slot, VersionQuery.data(), VersionQuery.size(), 1);
    try
    {
        // The blocked device keeps the queued write pending, so the blocking write throws
        // ResultWriteFailed instead of waiting for it.
        Manager->WriteSync(slot, VersionQuery.data(), VersionQuery.size());
        FAIL() << "the blocking write did not wait for the queued one";
    }
    catch (const XUSBException& e)
    {
        EXPECT_EQ(e.GetResult().Code, ResultWriteFailed);
    }
    // Once the thread is released, the queued write still completes and is reported.
    ReleaseDeviceThread();
    EXPECT_TRUE(WaitFor("write"));
}

// A device that stopped taking data: every wait for it ends at the (shortened) write limit.
class StalledDeviceTest : public DeviceIoTest
{
protected:
    // Shortened so the stalled tests finish quickly. Both the Write and CloseDrain limits use it.
    static constexpr std::chrono::milliseconds Limit{200};

    // The limits are set before plugging, and the stall fault is applied only after the open, so
    // opening itself is not affected.
    std::int32_t PlugStalledAndOpen()
    {
        CIoLimits limits;
        limits.Write = Limit;
        limits.CloseDrain = Limit;
        Manager->SetIoLimits(limits);
        std::int32_t slot = PlugAndOpen();
        Frelk::Emulator::Bus::CDeviceFaults stalled;
        stalled.BulkOutNeverCompletes = true;
        Bus.SetDeviceFaults(Device(), stalled);
        return slot;
    }

    // Runs write, requires it to throw ResultWriteFailed, and checks that giving up took at least
    // Limit.
    static void ExpectTimedOutWrite(const std::function<void()>& write)
    {
        Clock::time_point start = Clock::now();
        try
        {
            write();
            FAIL() << "a write to a device that takes no data returned";
        }
        catch (const XUSBException& e)
        {
            EXPECT_EQ(e.GetResult().Code, ResultWriteFailed);
        }
        EXPECT_GE(Clock::now() - start, Limit) << "gave up before the limit";
    }
};

TEST_P(StalledDeviceTest, BlockingWriteFailsAtTheLimit)
{
    std::int32_t slot = PlugStalledAndOpen();
    ASSERT_EQ(slot, 0);
    ExpectTimedOutWrite([&] { Manager->WriteSync(slot, VersionQuery.data(), VersionQuery.size()); });
}

// On the WinUSB kind the pipe thread ends the stalled write itself, so its report comes without
// any further write; a legacy one is given up by the next write's wait.
TEST_P(StalledDeviceTest, QueuedWriteIsReportedOrBlocksTheNextOneOnlyUpToTheLimit)
{
    std::int32_t slot = PlugStalledAndOpen();
    ASSERT_EQ(slot, 0);
    Clock::time_point start = Clock::now();
    Manager->WriteAsync(slot, VersionQuery.data(), VersionQuery.size(), 1);
    // On the legacy kind the stalled first write blocks the second WriteAsync until Limit, and
    // that call throws. The first write is never reported.
    if (IsLegacy())
    {
        ExpectTimedOutWrite([&] { Manager->WriteAsync(slot, VersionQuery.data(), VersionQuery.size(), 2); });
        EXPECT_EQ(Log.Count("write"), 0u);
        return;
    }
    ASSERT_TRUE(WaitFor("write"));
    CLogEntry write = *Log.First("write");
    EXPECT_EQ(write.Result.Code, ResultWriteFailed);
    // On WinUSB the stalled write is reported on its own, with ETIMEDOUT, no earlier than Limit
    // after it was queued.
    EXPECT_EQ(write.Result.OsError, ETIMEDOUT);
    EXPECT_EQ(write.UserValue, 1u);
    EXPECT_GE(write.Time - start, Limit);
    // The write pending flag was released: the next write starts at once (and stalls too).
    Manager->WriteAsync(slot, VersionQuery.data(), VersionQuery.size(), 2);
    ASSERT_TRUE(WaitFor("write", 2));
    EXPECT_EQ(Log.All("write")[1].UserValue, 2u);
}

TEST_P(StalledDeviceTest, ClosingWithAWriteThatNeverCompletesReturns)
{
    std::int32_t slot = PlugStalledAndOpen();
    ASSERT_EQ(slot, 0);
    Manager->WriteAsync(slot, VersionQuery.data(), VersionQuery.size(), 1);
    // ClosePort must return even though the bulk write never completes.
    Manager->ClosePort(slot);
    EXPECT_FALSE(Manager->IsOpen(slot));
    RunFor(100ms);
    EXPECT_EQ(Log.Count("write"), 0u) << "the cancelled write of a closing device is not reported";
}

// The stalled tests run only on WinUsb and one legacy kind, each with a readable name.
INSTANTIATE_TEST_SUITE_P(Kinds, StalledDeviceTest,
                         testing::Values(EDriverKind::WinUsb, EDriverKind::LegacyControl),
                         [](const testing::TestParamInfo<EDriverKind>& info)
                         { return info.param == EDriverKind::WinUsb ? "WinUsb" : "Legacy"; });

// A bulk read that fails is reported once, as the read failure, and reading stops.
TEST_P(DeviceIoTest, FailedBulkReadIsReportedOnce)
{
    std::int32_t slot = PlugAndOpen();
    ASSERT_EQ(slot, 0);
    Frelk::Emulator::Bus::CDeviceFaults failing;
    // An EPIPE bulk-in failure. The read that follows the write reports ResultReadFailed with
    // length 0, and the 100 ms wait shows there is no second report.
    failing.BulkInReadFailure = Platform::CResult{Platform::EStatus::Failed, EPIPE};
    Bus.SetDeviceFaults(Device(), failing);
    Manager->WriteAsync(slot, VersionQuery.data(), VersionQuery.size(), 1);
    ASSERT_TRUE(WaitFor("read"));
    CLogEntry read = *Log.First("read");
    EXPECT_EQ(read.Result.Code, ResultReadFailed);
    EXPECT_EQ(read.Result.OsError, EPIPE);
    EXPECT_EQ(read.Length, 0u);
    RunFor(100ms);
    EXPECT_EQ(Log.Count("read"), 1u);
}

// A device that leaves the bus ends its reads with NoDevice; its removal is what gets reported.
TEST_P(DeviceIoTest, ReadEndedByTheDeviceLeavingIsNotReported)
{
    std::int32_t slot = PlugAndOpen();
    ASSERT_EQ(slot, 0);
    Frelk::Emulator::Bus::CDeviceFaults gone;
    // Unlike other read failures, NoDevice produces no read report at all.
    gone.BulkInReadFailure = Platform::CResult{Platform::EStatus::NoDevice, ENODEV};
    Bus.SetDeviceFaults(Device(), gone);
    Manager->WriteAsync(slot, VersionQuery.data(), VersionQuery.size(), 1);
    ASSERT_TRUE(WaitFor("write"));
    RunFor(100ms);
    EXPECT_EQ(Log.Count("read"), 0u);
}

INSTANTIATE_TEST_SUITE_P(Kinds, DeviceIoTest,
                         testing::Values(EDriverKind::WinUsb, EDriverKind::LegacyControl),
                         [](const testing::TestParamInfo<EDriverKind>& info)
                         { return info.param == EDriverKind::WinUsb ? "WinUsb" : "Legacy"; });

} // namespace
} // namespace Orvel::USB::Test

namespace Orvel::USB::Test
{
namespace
{

using namespace std::chrono_literals;

class LegacyBlockingWriteTest : public CManagerFixture
{
};

// The transfer that timed out may still read its data, so the next blocking write is refused
// until it has ended.
TEST_F(LegacyBlockingWriteTest, GivesUpAtTheWriteLimitAndKeepsTheTransfersData)
{
    // A 300 ms write limit with the device thread blocked. The first WriteSync times out with
    // EINPROGRESS. The second is refused with EBUSY because the first transfer still holds the
    // buffer.
    CIoLimits limits;
    limits.Write = 300ms;
    Manager->SetIoLimits(limits);
    Plug(Instrument(EDriverKind::LegacyControl));
    std::int32_t slot = WaitForArrival();
    ASSERT_EQ(slot, 0);
    Manager->OpenPort(slot, &Stream, true);
    BlockDeviceThread();
    Clock::time_point start = Clock::now();
    try
    {
        Manager->WriteSync(slot, VersionQuery.data(), VersionQuery.size());
        FAIL() << "a blocking write that never completed returned";
    }
    catch (const XUSBException& e)
    {
        EXPECT_EQ(e.GetResult().Code, ResultWriteFailed);
        EXPECT_EQ(e.GetResult().OsError, EINPROGRESS);
    }
    EXPECT_GE(Clock::now() - start, limits.Write);
    try
    {
        Manager->WriteSync(slot, VersionQuery.data(), VersionQuery.size());
        FAIL() << "a second blocking write reused the buffer of one still in flight";
    }
    catch (const XUSBException& e)
    {
        EXPECT_EQ(e.GetResult().Code, ResultWriteFailed);
        EXPECT_EQ(e.GetResult().OsError, EBUSY);
    }
    // After release, the late transfer completes and is reported with user value 0, and a new
    // blocking write then succeeds with 18 bytes.
    ReleaseDeviceThread();
    ASSERT_TRUE(WaitFor("write"));
    EXPECT_EQ(Log.First("write")->Result.Code, 0) << "the late transfer still completes";
    EXPECT_EQ(Log.First("write")->UserValue, 0u);
    EXPECT_EQ(Manager->WriteSync(slot, VersionQuery.data(), VersionQuery.size()), 18u);
}

} // namespace
} // namespace Orvel::USB::Test

namespace Orvel::USB::Test
{
namespace
{

using namespace std::chrono_literals;

class InterruptPipeTest : public CManagerFixture
{
};

// An interrupt pipe that fails at once every time is tried again only after a pause, and after a
// few failures in a row reported once; then interrupt reading stops.
TEST_F(InterruptPipeTest, AKeptFailingReadIsRetriedAfterPausesThenReportedOnce)
{
    // With 50 ms pauses and three failures needed before a report, the report can come only after
    // at least two pauses, and it comes exactly once.
    CIoLimits limits;
    limits.InterruptRetryPause = 50ms;
    limits.InterruptFailuresReported = 3;
    Manager->SetIoLimits(limits);
    auto& instrument = Plug(Instrument(EDriverKind::WinUsb));
    std::int32_t slot = WaitForArrival();
    ASSERT_EQ(slot, 0);
    Frelk::Emulator::Bus::CDeviceFaults failing;
    failing.InterruptReadFailure = Platform::CResult{Platform::EStatus::Failed, EPROTO};
    Bus.SetDeviceFaults(instrument, failing);
    Clock::time_point opened = Clock::now();
    Manager->OpenPort(slot, &Stream, true);
    ASSERT_TRUE(WaitFor("interrupt"));
    CLogEntry interrupt = *Log.First("interrupt");
    EXPECT_EQ(interrupt.Result.Code, ResultInterruptFailed);
    EXPECT_EQ(interrupt.Result.OsError, EPROTO);
    EXPECT_TRUE(interrupt.Data.empty());
    EXPECT_GE(interrupt.Time - opened, 2 * limits.InterruptRetryPause) << "two pauses before the report";
    RunFor(200ms);
    EXPECT_EQ(Log.Count("interrupt"), 1u);
}

} // namespace
} // namespace Orvel::USB::Test

namespace Orvel::USB::Test
{
namespace
{

using namespace std::chrono_literals;

// The emulated bus's platform, recording what the manager tells it about open devices.
class CDevicesOpenRecorder final : public Platform::IUsbPlatform
{
public:
    // Forwards every call to the bus's platform except SetDevicesOpen, which only records the
    // value it was given.
    explicit CDevicesOpenRecorder(std::unique_ptr<Platform::IUsbPlatform> inner) : m_inner(std::move(inner))
    {
    }

    void SetListener(Platform::IUsbPlatformListener* listener) override { m_inner->SetListener(listener); }
    Platform::CInterfaceList ListInterfaces(Platform::EInterfaceClass interfaceClass) override
    {
        return m_inner->ListInterfaces(interfaceClass);
    }
    Platform::CResult OpenWinUsb(const std::string& path,
                                 std::unique_ptr<Platform::IWinUsbDevice>& device) override
    {
        return m_inner->OpenWinUsb(path, device);
    }
    Platform::CResult OpenLegacy(const std::string& path,
                                 std::unique_ptr<Platform::ILegacyDevice>& device) override
    {
        return m_inner->OpenLegacy(path, device);
    }
    std::string SystemErrorText(int systemError) const override
    {
        return m_inner->SystemErrorText(systemError);
    }
    void SetDevicesOpen(bool open) override { Told.push_back(open); }

    // Each SetDevicesOpen value, in the order received.
    std::vector<bool> Told;

private:
    std::unique_ptr<Platform::IUsbPlatform> m_inner;
};

// The platform may hold sleep back only while a device is open: it hears of the first opening
// and of the last closing, including the closing for sleep.
TEST(DevicesOpenTest, ThePlatformHearsOfTheFirstOpeningAndTheLastClosing)
{
    CCallLog log;
    CFactoryRecorder factory(log);
    CStreamRecorder stream(log);
    Frelk::Emulator::Bus::CEmulatedBus bus;
    CDevicesOpenRecorder platform(bus.CreatePlatform());
    {
        // The block ends the manager's lifetime before platform and bus, which it refers to.
        CUSBMan manager(factory, platform, 20);
        bus.AddInstrument(Instrument(EDriverKind::WinUsb, "FS3-000001"));
        bus.AddInstrument(Instrument(EDriverKind::WinUsb, "FS3-000002"));
        ASSERT_TRUE(WaitUntil([&] { return log.Count("arrived") >= 2; }));
        const std::vector<CLogEntry> arrived = log.All("arrived");
        manager.OpenPort(arrived[0].Slot, &stream, true);
        manager.OpenPort(arrived[1].Slot, &stream, true);
        manager.ClosePort(arrived[0].Slot);
        // Two opens and one close leave one device open, so the platform has heard only of the
        // first opening.
        EXPECT_EQ(platform.Told, (std::vector<bool>{true}));

        // Suspending closes the remaining device for sleep. This is reported as a removal and
        // tells the platform false.
        bus.RaiseSuspend();
        ASSERT_TRUE(WaitUntil([&] { return log.Count("removed") >= 1; }));
        EXPECT_EQ(platform.Told, (std::vector<bool>{true, false})) << "closed for sleep";
        bus.Shutdown();
    }
}

} // namespace
} // namespace Orvel::USB::Test

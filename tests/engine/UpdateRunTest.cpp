// Whole updates of the carried container against the emulated instrument (instant timing).
#include "tests/engine/UpdateEngineFixture.h"

#include <algorithm>

namespace Frelk::Test
{
namespace
{

using namespace Torva::Protocol::Ctrl;
using Emulator::CFaultPlan;
using Emulator::CInstrumentConfig;
namespace Faults = Emulator::Faults;

// Fixture for whole update runs. Each test connects an emulated instrument first, optionally with
// a configured fault, then calls RunUpdate once, or twice after a replug, and inspects the log,
// the engine state and what the instrument received.
class UpdateRunTest : public UpdateEngineFixture
{
protected:
    // Validates the carried container as the window does at start-up, then runs an update.
    void RunUpdate()
    {
        // ValidateImage has to pass before StartCarriedUpdate, as at window start-up. The empty
        // check comes first so that data() and size() describe a real container.
        const auto carried = CarriedContainer();
        ASSERT_FALSE(carried.empty()) << "the test is linked without the carried container";
        ASSERT_TRUE(m_engine->ValidateImage(carried.data(), static_cast<int>(carried.size())));
        // Clearing after validation keeps validation output out of Messages(), Gauge() and the
        // counts the tests compare.
        m_log.Clear();
        ASSERT_TRUE(StartCarriedUpdate());
        // Busy must show straight after starting. WaitUntilNotBusy then lets the emulated run end,
        // whether it succeeds or fails, so callers only see the finished state.
        EXPECT_TRUE(m_engine->IsBusy());
        ASSERT_TRUE(WaitUntilNotBusy());
    }

    // Success is judged only by this final message, so the failure tests check Last or StatusLine
    // instead.
    bool Succeeded() const { return m_log.Contains(EKind::Message, "Update completed successfully."); }
};

TEST_F(UpdateRunTest, CarriedContainerIsInstalledAndConfirmed)
{
    Connect();
    RunUpdate();
    // These are the six messages, in order, for an instrument that starts in OS mode. Any added or
    // reordered step changes this list.
    EXPECT_EQ(m_log.Messages(),
              (std::vector<std::string>{
                  "Rebooting to update mode...", "Freeing space for update...", "Sending update...",
                  "Restarting...", "Waiting for reboot to complete...", "Update completed successfully."}));
    EXPECT_EQ(m_log.Count(EKind::Done), 1);
    // Done is logged exactly once and comes after the success message.
    EXPECT_EQ(m_log.Entries().back().Kind, EKind::Done);
    EXPECT_EQ(m_engine->GetState(), EState::Idle);

    const auto instrument = Observe();
    EXPECT_TRUE(instrument.ImageAccepted);
    EXPECT_EQ(instrument.Mode, Emulator::ComponentOs);
    EXPECT_EQ(instrument.Os, (Emulator::CFirmwareVersion{100, 534}));
    // Two reboots: one into update mode and one back into the OS.
    EXPECT_EQ(Received(CtrlId, CReqReboot::Id), 2);
    // Confirmed by the description alone: no census after the restart.
    EXPECT_EQ(Received(CtrlId, CQryVersionSpec::Id), 4);
}

TEST_F(UpdateRunTest, GaugeShowsEraseThenTransferProgressAndNeverGoesBack)
{
    Connect();
    RunUpdate();
    const std::vector<int> gauge = m_log.Gauge();
    // The expected values match k * 30 / 58 rounded down for index k: 6 * 30 / 58 = 3, 57 * 30 /
    // 58 = 29 and 58 * 30 / 58 = 30. Index 59 repeats 30 as the value before the first chunk.
    ASSERT_GE(gauge.size(), 60u);
    // 58 sectors: 0 at the start, one value per sector, 30 after the last, where sending starts.
    EXPECT_EQ(std::vector<int>(gauge.begin(), gauge.begin() + 7), (std::vector<int>{0, 0, 1, 1, 2, 2, 3}));
    EXPECT_EQ(gauge[57], 29);
    EXPECT_EQ(gauge[58], 30);
    EXPECT_EQ(gauge[59], 30);
    EXPECT_EQ(gauge.back(), 100);
    EXPECT_TRUE(std::is_sorted(gauge.begin(), gauge.end()));
    // One value per chunk of 49130 bytes, and the one before the first.
    EXPECT_EQ(gauge.size() - 59, 1 + (3793362 + 49129) / 49130);
}

TEST_F(UpdateRunTest, DisplayShowsTheSameProgressAndIsHandedBack)
{
    Connect();
    RunUpdate();
    const auto instrument = Observe();
    // One display text per phase, erase and then transfer.
    EXPECT_EQ(instrument.DisplayTexts, (std::vector<std::string>{"Erasing...", "Receiving..."}));
    // Everything the gauge showed, in the same order.
    EXPECT_EQ(std::vector<int>(instrument.ProgressValues.begin(), instrument.ProgressValues.end()),
              m_log.Gauge());
    EXPECT_EQ(Received(UiId, 0), 1); // begin
    EXPECT_EQ(Received(UiId, 2), 1); // end
}

TEST_F(UpdateRunTest, InstrumentWithoutDisplayIsUpdatedWithoutOne)
{
    CInstrumentConfig config;
    config.OfferUi = false;
    Connect(config);
    RunUpdate();
    EXPECT_TRUE(Succeeded());
    // With no display offered, the message that the silent-display cases call info is never sent,
    // and the update still succeeds.
    EXPECT_EQ(Received(UiId, 4), 0);
}

TEST_F(UpdateRunTest, InstrumentAlreadyInUpdateModeIsNotRebootedThere)
{
    CInstrumentConfig config;
    config.Mode = Emulator::ComponentUpdate;
    Connect(config);
    RunUpdate();
    EXPECT_TRUE(Succeeded());
    // Neither the first message nor its reboot appears, because the instrument is already in
    // update mode.
    EXPECT_FALSE(m_log.Contains(EKind::Message, "Rebooting to update mode..."));
    EXPECT_EQ(Received(CtrlId, CReqReboot::Id), 1); // the restart into the OS only
}

TEST_F(UpdateRunTest, InstrumentStillNotInUpdateModeAfterOneRebootFails)
{
    // The fault keeps the instrument in OS mode after the reboot request. The engine tries once
    // and then gives up.
    Connect(Configured([](CInstrumentConfig& config) { config.Faults.StayInOsOnUpdateReboot = true; }));
    RunUpdate();
    EXPECT_EQ(m_log.Last(EKind::Message),
              ThenReplug("ERROR: Synth is still not in update mode after reboot."));
    EXPECT_EQ(m_engine->GetState(), EState::Failed);
    // One reboot, two version queries (before and after the reboot) and nothing sent to ItId, so
    // no transfer was started.
    EXPECT_EQ(Received(CtrlId, CReqReboot::Id), 1);
    EXPECT_EQ(Received(CtrlId, CQryVersion::Id), 2);
    EXPECT_EQ(Received(ItId, 0), 0);
}

TEST_F(UpdateRunTest, DifferentVersionOrBuildAfterTheRestartIsReported)
{
    // The first test expects version 100, build 534. Both a different version and the same version
    // with another build must fail, with no Done entry.
    const struct
    {
        Emulator::CFirmwareVersion After;
        const char* Text;
    } cases[] = {
        {{101, 7}, "ERROR: Update seems to have failed. Frelk Solen 3 has version 101, build 7"},
        {{100, 533}, "ERROR: Update seems to have failed. Frelk Solen 3 has version 100, build 533"},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.Text);
        Connect(
            Configured([&](CInstrumentConfig& config) { config.Faults.VersionAfterRestart = test.After; }));
        RunUpdate();
        EXPECT_EQ(m_log.Last(EKind::Message), ThenReplug(test.Text));
        EXPECT_EQ(m_engine->GetState(), EState::Failed);
        EXPECT_EQ(m_log.Count(EKind::Done), 0);
    }
}

// The transfer engine says why; the update engine stops being busy at once.
TEST_F(UpdateRunTest, FailedTransferEndsTheUpdate)
{
    // Each case injects one fault at a different stage of the transfer. The expected status line
    // is the transfer engine's own text, passed through ThenReplug.
    const struct
    {
        const char* Name;
        void (*Fault)(CFaultPlan&);
        const char* Text;
    } cases[] = {
        {"erase", [](CFaultPlan& plan) { plan.FailEraseOfSector = 3; }, "Erase sector 3 failed"},
        {"begin", [](CFaultPlan& plan) { plan.StatusFaults = {Faults::RefuseTransferBegin()}; },
         "ERROR: Unable to initiate data transfer."},
        {"data", [](CFaultPlan& plan) { plan.StatusFaults = {Faults::RefuseDataChunk(2)}; },
         "ERROR: Instrument refused the update data."},
        {"end", [](CFaultPlan& plan) { plan.StatusFaults = {Faults::RefuseTransferEnd()}; },
         "ERROR: Instrument did not accept the received update."},
        {"no reply", [](CFaultPlan& plan) { plan.ReplyFaults = {Faults::NoReplyTo(ItId, 8, 5)}; },
         "ERROR: Timeout: No reply from synth"},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.Name);
        Connect(Configured([&](CInstrumentConfig& config) { test.Fault(config.Faults); }));
        RunUpdate();
        EXPECT_EQ(m_log.StatusLine(), ThenReplug(test.Text));
        EXPECT_EQ(m_engine->GetState(), EState::Failed);
        // Only the reboot into update mode is sent. A failed transfer never restarts the
        // instrument into the OS.
        EXPECT_EQ(Received(CtrlId, CReqReboot::Id), 1);
        // Pumping past the reply time-out shows that no late time-out or message replaces the
        // status line.
        FrelkTest::PumpFor(BeyondTimeout);
        EXPECT_EQ(m_log.StatusLine(), ThenReplug(test.Text));
    }
}

// The transmit buffer never grows beyond one frame with the largest chunk, whatever the
// instrument claims to accept.
TEST_F(UpdateRunTest, HugeMaximumMessageSizeStillMeansChunksOf64KiB)
{
    CInstrumentConfig config;
    // The largest signed 32-bit value, so the instrument's limit does not cap the chunk size. The
    // frame check below shows the engine's own limit does.
    config.MaxMsgSize = 0x7FFFFFFF;
    Connect(config);
    RunUpdate();
    EXPECT_TRUE(Succeeded());
    std::uint32_t largest = 0;
    for (const Emulator::CReceivedFrame& frame : Observe().Frames)
    {
        largest = std::max(largest, frame.Size);
    }
    // The largest frame is 65558 bytes, which holds a chunk of 65536 bytes. A chunk sized from
    // MaxMsgSize would be far larger.
    EXPECT_EQ(largest, 16u + 4 + 65536 + 2);
}

TEST_F(UpdateRunTest, TooSmallFlashIsReportedBeforeErasing)
{
    CInstrumentConfig config;
    // The single entry's 57 and 65536 multiply to 3735552 bytes, which is 57 * 64 = 3648 KB, the
    // figure the message reports.
    config.MemoryLists[0] = {{0x00100000, 57, 65536}};
    Connect(config);
    RunUpdate();
    EXPECT_EQ(m_log.StatusLine(), ThenReplug("Error: File is too big! Memory is only 3648 KB."));
    EXPECT_EQ(m_engine->GetState(), EState::Failed);
    // The size check runs before any erase, so no sector was touched.
    EXPECT_TRUE(Observe().ErasedSectors.empty());
}

// A display that never answers costs one reply time-out, not the update.
TEST_F(UpdateRunTest, SilentDisplayDoesNotStopTheUpdate)
{
    const struct
    {
        const char* Name;
        Emulator::CReplyFault Fault;
    } cases[] = {
        {"info", Faults::NoReplyTo(UiId, 4)},
        {"begin", Faults::NoUiBeginReply()},
        {"end", Faults::NoUiEndReply()},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.Name);
        // Each case silences a different display reply. The update must still succeed with exactly
        // one Done.
        Connect(Configured([&](CInstrumentConfig& config) { config.Faults.ReplyFaults = {test.Fault}; }));
        RunUpdate();
        EXPECT_TRUE(Succeeded());
        EXPECT_EQ(m_log.Count(EKind::Done), 1);
    }
}

TEST_F(UpdateRunTest, ReplugAfterASuccessfulUpdateStartsANewCensus)
{
    Connect();
    RunUpdate();
    // The log is cleared so that the next checks see only the unplug and replug events.
    m_log.Clear();
    m_link->Instrument().Unplug();
    m_link->Settle();
    EXPECT_EQ(m_log.Messages(), std::vector<std::string>{"Frelk Solen 3 disconnected."});
    // An unplug disables the update (0). The replug runs a new census, which reports the OS and
    // enables the update again (1).
    EXPECT_EQ(m_log.Values(EKind::EnableUpdate), std::vector<int>{0});
    m_link->Instrument().Plug();
    m_link->Settle();
    EXPECT_EQ(m_log.Last(EKind::Status), "Your current OS is v1.00.");
    EXPECT_EQ(m_log.Values(EKind::EnableUpdate), (std::vector<int>{0, 1}));
}

TEST_F(UpdateRunTest, SecondUpdateAfterAFailureRunsWithAFreshTransfer)
{
    // Erasing sector 0 fails, after the instrument has already rebooted into update mode.
    Connect(Configured([](CInstrumentConfig& config) { config.Faults.FailEraseOfSector = 0; }));
    RunUpdate();
    ASSERT_EQ(m_engine->GetState(), EState::Failed);
    // Faults are cleared before the replug so the second run goes through cleanly.
    m_link->Instrument().SetFaults({});
    m_link->Instrument().Unplug();
    m_link->Settle();
    m_link->Instrument().Plug();
    m_link->Settle();
    // The replug brings the engine back from Failed to Idle, which RunUpdate needs.
    ASSERT_EQ(m_engine->GetState(), EState::Idle);
    RunUpdate();
    EXPECT_TRUE(Succeeded());
    EXPECT_FALSE(m_log.Contains(EKind::Message, "Rebooting to update mode...")); // it stayed in update mode
}

} // namespace
} // namespace Frelk::Test

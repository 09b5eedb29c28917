// How an update ends when something goes wrong, and how the user gets going again: waits that
// end with their cause, reboots that take too long or fail, and a carried container that failed
// its check.
#include "message-core/it/ITBase.h"
#include "tests/engine/UpdateEngineFixture.h"

#include <functional>

namespace Frelk::Test
{
namespace
{

using namespace std::chrono_literals;
using namespace Torva::Protocol::Ctrl;
using Emulator::CInstrumentConfig;

constexpr std::int32_t BulkReadFailed = 19;

class UpdateRecoveryTest : public UpdateEngineFixture
{
protected:
    void ValidateCarried()
    {
        const auto carried = CarriedContainer();
        ASSERT_TRUE(m_engine->ValidateImage(carried.data(), static_cast<int>(carried.size())));
    }

    void Replug()
    {
        m_link->Instrument().Unplug();
        m_link->Settle();
        m_link->Instrument().Plug();
        m_link->Settle();
    }

    // A second update, as the user starts it after plugging back, to its end.
    void UpdateAgain()
    {
        ASSERT_EQ(m_engine->GetState(), EState::Idle);
        m_log.Clear();
        ASSERT_TRUE(StartCarriedUpdate());
        ASSERT_TRUE(FrelkTest::PumpUntil([&] { return !m_engine->IsBusy(); }, 20s));
        m_link->Settle();
    }

    bool EndsOnTheCarriedVersion()
    {
        const auto seen = Observe();
        return seen.Os.Version == 100 && seen.Os.Build == 534 &&
               m_log.Last(EKind::Message) == "Update completed successfully.";
    }
};

// A reply timer that outlived its update used to end the next one, or an idle engine, with
// "ERROR: Timeout: No reply from synth".
TEST_F(UpdateRecoveryTest, NoReplyTimerOutlivesTheEndOfAnUpdate)
{
    // A failure that the reply does not stop: the port reports a failed write.
    const auto portError = [this] { m_link->BroadcastError({CEmulatorLink::WriteFailedCode, 0}); };
    const auto unplug = [this] { m_link->Instrument().Unplug(); };
    struct CCase
    {
        const char* Name;
        std::function<void()> End;
        EState After;
    };
    const CCase cases[] = {
        {"failure, then unplugged",
         [&]
         {
             portError();
             unplug();
         },
         EState::Idle},
        {"lost contact", unplug, EState::Failed},
        {"failure, instrument still there", portError, EState::Failed},
    };
    for (const CCase& test : cases)
    {
        SCOPED_TRACE(test.Name);
        Connect(Silent(CtrlId, CQryVersion::Id));
        ASSERT_TRUE(StartCarriedUpdate());
        test.End();
        m_link->Settle();
        const std::string shown = m_log.StatusLine();
        FrelkTest::PumpFor(BeyondTimeout);
        EXPECT_EQ(m_log.StatusLine(), shown);
        EXPECT_FALSE(m_log.Contains(EKind::Message, "ERROR: Timeout: No reply from synth"));
        EXPECT_EQ(m_engine->GetState(), test.After);
    }
}

// A failed read of the bulk pipe, or a failed write of the request itself: both happen as the
// instrument leaves on the reboot.
constexpr std::int32_t DepartureCodes[] = {BulkReadFailed, CEmulatorLink::WriteFailedCode};

// A pipe failure right after the reboot request is the instrument leaving, unless it stays: then
// the request never reached it and the update ends with the error instead of waiting forever.
TEST_F(UpdateRecoveryTest, RebootRequestThatNeverArrivedEndsTheUpdate)
{
    m_rebootWaits.LeaveGrace = 50ms;
    const struct
    {
        const char* Name;
        std::uint8_t Mode; // the instrument's mode at the start: OS, or already in update mode
        EState Waiting;
    } cases[] = {
        {"reboot into update mode", Emulator::ComponentOs, EState::RebootRequested},
        {"restart into the OS", Emulator::ComponentUpdate, EState::RestartRequested},
    };
    for (const auto& test : cases)
    {
        for (const std::int32_t code : DepartureCodes)
        {
            SCOPED_TRACE(testing::Message() << test.Name << ", code " << code);
            CInstrumentConfig config;
            config.Mode = test.Mode;
            config.Timing.ResetTime = 1h; // it stays on the bus as if it had not heard the request
            Connect(config);
            ASSERT_TRUE(StartCarriedUpdate());
            ASSERT_TRUE(WaitFor(test.Waiting));
            m_link->BroadcastError({code, 0});
            EXPECT_EQ(m_engine->GetState(), test.Waiting);
            ASSERT_TRUE(WaitFor(EState::Failed));
            const std::string number = std::to_string(code);
            EXPECT_EQ(m_log.Last(EKind::Message),
                      "CtrlProtocol::OnError " + number + " (Emulated link error " + number +
                          "). Unplug the Frelk Solen 3 and plug it in again to retry.");
        }
    }
}

TEST_F(UpdateRecoveryTest, PipeFailureOfAnInstrumentThatLeavesIsPartOfTheReboot)
{
    m_rebootWaits.LeaveGrace = 50ms;
    for (const std::int32_t code : DepartureCodes)
    {
        SCOPED_TRACE(code);
        Connect(Configured([](CInstrumentConfig& config) { config.Timing.ResetTime = 20ms; }));
        ValidateCarried();
        ASSERT_TRUE(StartCarriedUpdate());
        ASSERT_TRUE(WaitFor(EState::RebootRequested));
        m_link->BroadcastError({code, 0});
        ASSERT_TRUE(FrelkTest::PumpUntil([&] { return !m_engine->IsBusy(); }, 20s));
        m_link->Settle();
        EXPECT_TRUE(EndsOnTheCarriedVersion()) << m_log.StatusLine();
    }
}

// An ended transfer engine no longer hears the port: its late error would replace the cause.
TEST_F(UpdateRecoveryTest, LateErrorAfterAFailedTransferLeavesTheCauseShown)
{
    for (const std::int32_t code : {BulkReadFailed, CEmulatorLink::WriteFailedCode})
    {
        SCOPED_TRACE(code);
        Connect(Configured([](CInstrumentConfig& config) { config.Faults.FailEraseOfSector = 2; }));
        ValidateCarried();
        ASSERT_TRUE(StartCarriedUpdate());
        ASSERT_TRUE(WaitFor(EState::Failed));
        m_link->Settle();
        const std::string cause =
            "Erase sector 2 failed. Unplug the Frelk Solen 3 and plug it in again to retry.";
        ASSERT_EQ(m_log.StatusLine(), cause);
        m_link->BroadcastError({code, 0});
        EXPECT_EQ(m_log.StatusLine(), cause);
        EXPECT_EQ(m_engine->GetState(), EState::Failed);
    }
}

// ---- reboots that take long ----------------------------------------------------------------

struct CStayAwayCase
{
    const char* Name;
    std::uint8_t StayAwayInto;
    const char* Waiting;
};

const CStayAwayCase StayAwayCases[] = {
    {"update mode", Emulator::ComponentUpdate, "Rebooting to update mode..."},
    {"OS", Emulator::ComponentOs, "Waiting for reboot to complete..."},
};

// The window keeps waiting (the instrument may still come back) and says what to try; plugging
// it back in carries the update on to its end.
TEST_F(UpdateRecoveryTest, LongRebootGetsAHintAndAPlugBackCarriesOn)
{
    m_rebootWaits.HintAfter = 50ms;
    for (const CStayAwayCase& test : StayAwayCases)
    {
        SCOPED_TRACE(test.Name);
        Connect(Configured([&](CInstrumentConfig& config)
                           { config.Faults.StayAwayAfterRebootInto = test.StayAwayInto; }));
        ValidateCarried();
        ASSERT_TRUE(StartCarriedUpdate());
        const std::string hint = std::string(test.Waiting) +
                                 " This takes longer than usual. If the Frelk Solen 3 does not come back "
                                 "within a minute, unplug it and plug it in again.";
        ASSERT_TRUE(FrelkTest::PumpUntil([&] { return m_log.StatusLine() == hint; }, 20s))
            << m_log.StatusLine();
        FrelkTest::PumpFor(150ms);
        EXPECT_TRUE(m_engine->IsBusy());
        EXPECT_EQ(m_log.StatusLine(), hint);

        m_link->Instrument().Unplug();
        m_link->Instrument().Plug();
        ASSERT_TRUE(FrelkTest::PumpUntil([&] { return !m_engine->IsBusy(); }, 20s));
        m_link->Settle();
        EXPECT_TRUE(EndsOnTheCarriedVersion()) << m_log.StatusLine();
    }
}

// An instrument that has not even left says the same as one that left and stays away.
TEST_F(UpdateRecoveryTest, HintForAnInstrumentThatDoesNotLeaveNamesTheReboot)
{
    m_rebootWaits.HintAfter = 50ms;
    const struct
    {
        std::uint8_t Mode;
        EState Waiting;
        const char* Text;
    } cases[] = {
        {Emulator::ComponentOs, EState::RebootRequested, "Rebooting to update mode..."},
        {Emulator::ComponentUpdate, EState::RestartRequested, "Waiting for reboot to complete..."},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.Text);
        CInstrumentConfig config;
        config.Mode = test.Mode;
        config.Timing.ResetTime = 1h;
        Connect(config);
        ASSERT_TRUE(StartCarriedUpdate());
        ASSERT_TRUE(WaitFor(test.Waiting));
        const std::string hint = std::string(test.Text) +
                                 " This takes longer than usual. If the Frelk Solen 3 does not come back "
                                 "within a minute, unplug it and plug it in again.";
        EXPECT_TRUE(FrelkTest::PumpUntil([&] { return m_log.StatusLine() == hint; }, 5s))
            << m_log.StatusLine();
        EXPECT_EQ(m_engine->GetState(), test.Waiting);
    }
}

// With a limit (the console answering yes by itself) the wait ends with a failure and the same
// advice; the user's re-plug then leads to a second update that succeeds.
TEST_F(UpdateRecoveryTest, RebootLimitEndsTheWaitAndARetryWorks)
{
    m_rebootWaits.HintAfter = 50ms;
    m_rebootWaits.GiveUpAfter = 150ms;
    for (const CStayAwayCase& test : StayAwayCases)
    {
        SCOPED_TRACE(test.Name);
        Connect(Configured([&](CInstrumentConfig& config)
                           { config.Faults.StayAwayAfterRebootInto = test.StayAwayInto; }));
        ValidateCarried();
        m_log.Clear();
        ASSERT_TRUE(StartCarriedUpdate());
        ASSERT_TRUE(WaitFor(EState::Failed));
        const std::vector<std::string> messages = m_log.Messages();
        ASSERT_GE(messages.size(), 3u);
        EXPECT_EQ(messages[messages.size() - 3], test.Waiting);
        EXPECT_EQ(messages[messages.size() - 2],
                  std::string(test.Waiting) +
                      " This takes longer than usual. If the Frelk Solen 3 does not come "
                      "back within a minute, unplug it and plug it in again.");
        EXPECT_EQ(messages.back(), "ERROR: The Frelk Solen 3 did not come back after its reboot. Unplug the "
                                   "Frelk Solen 3 and plug it in again to retry.");

        m_link->Instrument().SetFaults({});
        Replug();
        UpdateAgain();
        EXPECT_TRUE(EndsOnTheCarriedVersion()) << m_log.StatusLine();
    }
}

// ---- a carried container that failed its check -------------------------------------------------

TEST_F(UpdateRecoveryTest, RefusedContainerIsNeverOfferedNorSent)
{
    Connect({}, false);
    const std::vector<std::uint8_t> blank(64, 0);
    ASSERT_FALSE(m_engine->ValidateImage(blank.data(), static_cast<int>(blank.size())));
    const std::string warning = m_log.StatusLine();
    m_log.Clear();

    m_link->Instrument().Plug();
    m_link->Settle();
    EXPECT_EQ(m_log.Values(EKind::EnableUpdate), std::vector<int>{});
    EXPECT_TRUE(m_log.Messages().empty());
    EXPECT_TRUE(m_log.Statuses().empty());

    const auto carried = CarriedContainer(); // even a good one: the check at start counts
    EXPECT_FALSE(m_engine->StartUpdate(carried.data(), static_cast<int>(carried.size())));
    EXPECT_EQ(m_log.Last(EKind::Message), "ERROR: The OS image in this program is damaged, so it is not sent "
                                          "to the Frelk Solen 3. Please contact Frelk Keyboards.");
    m_link->Settle();
    EXPECT_EQ(Received(CtrlId, CQryVersion::Id), 0);
    EXPECT_TRUE(Observe().ErasedSectors.empty());
    EXPECT_EQ(m_engine->GetState(), EState::Idle);

    m_link->Instrument().Unplug();
    m_link->Settle();
    EXPECT_EQ(m_log.Messages().size(), 1u); // no "disconnected" over the warning
    EXPECT_FALSE(warning.empty());
}

} // namespace
} // namespace Frelk::Test

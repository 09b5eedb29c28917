// The update engine's census, presence handling, refusals, time-outs, unexpected replies and
// port errors, against the emulated instrument.
#include "engine/Components.h"
#include "message-core/it/ITBase.h"
#include "tests/engine/UpdateEngineFixture.h"

namespace Frelk::Test
{
namespace
{

using namespace Torva::Protocol::Ctrl;
using Emulator::CInstrumentConfig;

// The default components' details line; each entry shows the version divided by 100 to two places
// and then the build, so Boot version 110 with build 40 prints as "v1.10 b40".
const char* const DefaultDetails =
    "Frelk Solen 3 OS (HW 3):  Boot v1.10 b40,  Update v1.02 b77,  OS v0.98 b500,  TP v1.12 b31";

// Only names the suite; Connect, Received, WaitFor, Silent, m_log and m_link all come from
// UpdateEngineFixture.
class UpdateEngineTest : public UpdateEngineFixture
{
};

TEST(ComponentNameTest, NamesEveryCodeAndUnknownForTheRest)
{
    // Codes 0 to 5 each have a name, and 6 and -1 test both sides of that range falling back to
    // "Unknown".
    const std::pair<int, const char*> cases[] = {{0, "OS"},        {1, "TP"},      {2, "Reserved1"},
                                                 {3, "Reserved2"}, {4, "Update"},  {5, "Boot"},
                                                 {6, "Unknown"},   {-1, "Unknown"}};
    for (const auto& [code, name] : cases)
    {
        // Streaming the code labels a failed check with the case that produced it.
        EXPECT_STREQ(ComponentName(code), name) << code;
    }
}

TEST_F(UpdateEngineTest, ConnectedInstrumentGetsACensusRightAway)
{
    // With no arguments the default instrument is plugged in, and the census has already ended by
    // the time the checks below run, leaving the engine Idle.
    Connect();
    EXPECT_EQ(m_engine->GetState(), EState::Idle);
    // Four version-spec queries, one for each component the details line lists.
    EXPECT_EQ(Received(CtrlId, CQryVersionSpec::Id), 4);
    EXPECT_EQ(m_log.Last(EKind::Details), DefaultDetails);
    EXPECT_EQ(m_log.Values(EKind::EnableUpdate), std::vector<int>{1});
    // The default OS version 98 is even, so the status leaves out the build.
    EXPECT_EQ(m_log.Statuses(), std::vector<std::string>{"Your current OS is v0.98."});
}

TEST_F(UpdateEngineTest, InstrumentPluggedInLaterGetsItsCensusThen)
{
    // Passing false leaves the instrument unplugged, so nothing is logged until Plug() and
    // Settle() let the engine see it arrive.
    Connect({}, false);
    EXPECT_TRUE(m_log.Entries().empty());
    m_link->Instrument().Plug();
    m_link->Settle();
    EXPECT_EQ(m_log.Statuses(), std::vector<std::string>{"Your current OS is v0.98."});
    EXPECT_EQ(m_log.Values(EKind::EnableUpdate), std::vector<int>{1});
}

TEST_F(UpdateEngineTest, CensusShowsTheBuildOnlyForOddVersions)
{
    CInstrumentConfig config;
    // Version 301 is odd, so the status adds "build 12", while the default 98 shows no build.
    config.Components[Emulator::ComponentOs] = {{301, 12}, true};
    Connect(config);
    EXPECT_EQ(m_log.Last(EKind::Status), "Your current OS is v3.01, build 12.");
}

TEST_F(UpdateEngineTest, ComponentWithoutVersionIsNamedAndTheButtonStillEnabled)
{
    const struct
    {
        // Index of the component whose version the emulator leaves unreported.
        std::uint8_t Missing;
        std::vector<std::string> Statuses;
        const char* Details;
    } cases[] = {
        {Emulator::ComponentBoot,
         {"Connected, but unable to get Boot version and build.", "Your current OS is v0.98."},
         "Frelk Solen 3 OS (HW 3):  Boot n/a,  Update v1.02 b77,  OS v0.98 b500,  TP v1.12 b31"},
        {Emulator::ComponentOs,
         {"Connected, but unable to get OS version and build."},
         "Frelk Solen 3 OS (HW 3):  Boot v1.10 b40,  Update v1.02 b77,  OS n/a,  TP v1.12 b31"},
    };
    // With Boot missing, the warning is followed by the usual OS status; with OS missing, only the
    // warning appears because there is no OS version to show. In both cases the details show "n/a"
    // and the button stays enabled.
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.Details);
        // The log outlives each Connect, so it is cleared before every case.
        m_log.Clear();
        CInstrumentConfig config;
        config.Components[test.Missing].Reported = false;
        Connect(config);
        EXPECT_EQ(m_log.Statuses(), test.Statuses);
        EXPECT_EQ(m_log.Values(EKind::EnableUpdate), std::vector<int>{1});
        EXPECT_EQ(m_log.Last(EKind::Details), test.Details);
        EXPECT_EQ(m_engine->GetState(), EState::Idle);
    }
}

TEST_F(UpdateEngineTest, DetailsPrintNumbersUnlessBothAreMissing)
{
    CInstrumentConfig config;
    // A value of 0xFFFF (65535) is still printed: TP's version comes out as "v655.35" and Update's
    // build as "b65535". "n/a" appears only for an unreported component.
    config.Components[Emulator::ComponentTp] = {{0xFFFF, 12}, true};
    config.Components[Emulator::ComponentUpdate] = {{5, 0xFFFF}, true};
    Connect(config);
    EXPECT_EQ(
        m_log.Last(EKind::Details),
        "Frelk Solen 3 OS (HW 3):  Boot v1.10 b40,  Update v0.05 b65535,  OS v0.98 b500,  TP v655.35 b12");
}

TEST_F(UpdateEngineTest, TargetInfoGivesTheProductIdAndTheBootVersion)
{
    Connect();
    int productId = 0;
    std::uint16_t version = 0;
    std::uint16_t build = 0;
    m_engine->GetTargetInfo(&productId, &version, &build);
    // 110 and 40 are the Boot version and build from the default details line, "Boot v1.10 b40".
    EXPECT_EQ(productId, 58);
    EXPECT_EQ(version, 110);
    EXPECT_EQ(build, 40);
}

TEST_F(UpdateEngineTest, CodeSectionStartSendsABootRequestAndLeavesTheEngineIdle)
{
    Connect();
    // The engine answers the start of a code section with one boot request and does not change
    // state.
    m_engine->CodeSectionStarted(0xC0000000);
    m_link->Settle();
    EXPECT_EQ(Received(CtrlId, CReqBoot::Id), 1);
    EXPECT_EQ(m_log.Last(EKind::Message), "BIN-file code section started.");
    EXPECT_EQ(m_engine->GetState(), EState::Idle);
}

TEST_F(UpdateEngineTest, ValidateImageShowsTheCarriedVersion)
{
    Connect();
    const auto carried = CarriedContainer();
    // The carried container is valid, and its OS version shows as "v1.00".
    EXPECT_TRUE(m_engine->ValidateImage(carried.data(), static_cast<int>(carried.size())));
    EXPECT_EQ(m_log.Last(EKind::OsVersionText), "v1.00");

    // 64 zero bytes form no valid container, so validation fails and logs both a status and a
    // message.
    const std::vector<std::uint8_t> blank(64, 0);
    EXPECT_FALSE(m_engine->ValidateImage(blank.data(), static_cast<int>(blank.size())));
    EXPECT_EQ(m_log.Last(EKind::Status), "ERROR: Resource CAB-file does not validate.");
    EXPECT_EQ(m_log.Last(EKind::Message), "ERROR: Resource CAB-file does note validate.");
}

// ---- refusals of StartUpdate ------------------------------------------------------------------

TEST_F(UpdateEngineTest, UpdateNeedsAConnectedInstrument)
{
    // Without an instrument, the start is refused at once with one message, and the engine stays
    // Idle.
    Connect({}, false);
    EXPECT_FALSE(StartCarriedUpdate());
    EXPECT_EQ(m_log.Messages(),
              std::vector<std::string>{
                  "ERROR: No Frelk Solen 3 connected. Connect it to the USB port and try again."});
    EXPECT_EQ(m_engine->GetState(), EState::Idle);
}

TEST_F(UpdateEngineTest, UpdateNeedsAnIdleEngine)
{
    // The instrument never answers the version query, so the first update stays in WaitVersion and
    // the second start meets a busy engine.
    Connect(Silent(CtrlId, CQryVersion::Id));
    ASSERT_TRUE(StartCarriedUpdate());
    EXPECT_FALSE(StartCarriedUpdate());
    EXPECT_EQ(m_log.Last(EKind::Message),
              "Cannot process files if not idle. Wait until the current step has ended, then try again.");
    EXPECT_EQ(m_engine->GetState(), EState::WaitVersion);
    // Only the accepted start sent a query; the refused one sent nothing.
    EXPECT_EQ(Received(CtrlId, CQryVersion::Id), 1);
}

TEST_F(UpdateEngineTest, UpdateNeedsAValidContainerTable)
{
    Connect();
    m_log.Clear();
    const std::vector<std::uint8_t> noEntries(64, 0);
    // Calling StartUpdate directly with 64 zero bytes gives a table with no entries, so the header
    // check fails before any query goes out.
    EXPECT_FALSE(m_engine->StartUpdate(noEntries.data(), static_cast<int>(noEntries.size())));
    // Exactly two entries: the status first, then a message that adds contact advice.
    EXPECT_EQ(m_log.Entries().size(), 2u);
    EXPECT_EQ(m_log.Statuses(), std::vector<std::string>{"ERROR: CAB-file header is invalid."});
    EXPECT_EQ(m_log.Messages(),
              std::vector<std::string>{"ERROR: CAB-file header is invalid. Please contact Frelk Keyboards."});
    EXPECT_EQ(m_log.Entries().front().Kind, EKind::Status);
    EXPECT_EQ(m_engine->GetState(), EState::Idle);
    EXPECT_EQ(Received(CtrlId, CQryVersion::Id), 0);
}

// ---- time-outs ----------------------------------------------------------------------------

TEST_F(UpdateEngineTest, UnansweredCtrlQueryTimesOut)
{
    // Each case silences one Ctrl query. The census query fails on connecting alone; the version
    // and protocol queries are only sent once an update has started.
    const struct
    {
        const char* Name;
        std::uint32_t Query;
        bool DuringUpdate;
    } cases[] = {
        {"census", CQryVersionSpec::Id, false},
        {"version", CQryVersion::Id, true},
        {"protocols", CQryProtocol::Id, true},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.Name);
        m_log.Clear();
        CInstrumentConfig config = Silent(CtrlId, test.Query);
        config.Mode = Emulator::ComponentUpdate;
        Connect(config);
        if (test.DuringUpdate)
        {
            ASSERT_TRUE(StartCarriedUpdate());
        }
        // The fixture's reply timeout is short enough for the silent query to fail within WaitFor.
        ASSERT_TRUE(WaitFor(EState::Failed));
        // ThenReplug appends the unplug-and-plug-in-again advice given for failures where the
        // instrument is still present.
        EXPECT_EQ(m_log.Last(EKind::Message), ThenReplug("ERROR: Timeout: No reply from synth"));
        EXPECT_FALSE(m_engine->IsBusy());
        // Exactly one query: the engine fails on the first time-out without sending it again.
        EXPECT_EQ(Received(CtrlId, test.Query), 1);
    }
}

TEST_F(UpdateEngineTest, VersionSpecOutsideTheCensusIsIgnoredButStopsTheTimer)
{
    Connect(Silent(CtrlId, CQryVersion::Id));
    ASSERT_TRUE(StartCarriedUpdate());
    m_log.Clear();
    // A version-spec reply arriving outside the census, carrying Status 0.
    InjectCtrl<CRpyVersionSpec>([](CRpyVersionSpec& reply) { reply.Status = 0; });
    // Waiting past the timeout logs nothing, so the stray reply stopped the reply timer while the
    // engine stayed in WaitVersion.
    FrelkTest::PumpFor(BeyondTimeout);
    EXPECT_TRUE(m_log.Entries().empty());
    EXPECT_EQ(m_engine->GetState(), EState::WaitVersion);
}

// ---- unexpected replies -----------------------------------------------------------------------

TEST_F(UpdateEngineTest, ReplyInTheWrongStateNamesTheStateNumber)
{
    // The engine's default timeout keeps the silent query from timing out before the reply is
    // injected, so the failure logged is the unexpected reply and not a time-out.
    m_replyTimeout = CUpdateEngine::DefaultReplyTimeout;
    struct CCase
    {
        const char* Name;
        CInstrumentConfig Config;
        bool StartUpdate;
        std::uint32_t Reply;
        const char* Text;
    };
    // The bracketed number is the state the engine was in when the reply arrived, so each case
    // expects its own number.
    const CCase cases[] = {
        {"version during the census", Silent(CtrlId, CQryVersionSpec::Id), false, CRpyVersion::Id,
         "Unexpected CRpyVersion message. State seems broken (7)."},
        {"protocols while waiting for the version", Silent(CtrlId, CQryVersion::Id), true, CRpyProtocol::Id,
         "Unexpected CRpyProtocol message. State seems broken (9)."},
        {"version while transferring", Silent(ItId, Torva::Protocol::IT::CReqErase::Id), true,
         CRpyVersion::Id, "Unexpected CRpyVersion message. State seems broken (14)."},
        {"protocols when idle",
         {},
         false,
         CRpyProtocol::Id,
         "Unexpected CRpyProtocol message. State seems broken (0)."},
    };
    for (const CCase& test : cases)
    {
        SCOPED_TRACE(test.Name);
        CInstrumentConfig config = test.Config;
        config.Mode = Emulator::ComponentUpdate;
        Connect(config);
        if (test.StartUpdate)
        {
            ASSERT_TRUE(StartCarriedUpdate());
            // Settle lets the update advance to its silent step before the reply is injected.
            m_link->Settle();
        }
        if (test.Reply == CRpyVersion::Id)
        {
            // Whatever the reply carries, it arrives in a state that does not expect it.
            InjectCtrl<CRpyVersion>([](CRpyVersion& reply) { reply.Mode = Emulator::ComponentUpdate; });
        }
        else
        {
            InjectCtrl<CRpyProtocol>([](CRpyProtocol& reply) { reply.Supported[2] = true; });
        }
        EXPECT_EQ(m_log.Last(EKind::Message), ThenReplug(test.Text));
        EXPECT_EQ(m_engine->GetState(), EState::Failed);
    }
}

TEST_F(UpdateEngineTest, TransferEndOutsideATransferIsUnexpected)
{
    Connect();
    // Calling ITProtocolFinished while Idle is treated as a broken state and fails the engine.
    m_engine->ITProtocolFinished(true);
    EXPECT_EQ(m_log.Last(EKind::Message),
              ThenReplug("Unexpected ITProtocolFinished. State seems broken (0)."));
    EXPECT_EQ(m_engine->GetState(), EState::Failed);
    m_link->Settle();
    // That failure sends no reboot request to the instrument.
    EXPECT_EQ(Received(CtrlId, CReqReboot::Id), 0);
}

TEST_F(UpdateEngineTest, InstrumentWithoutImageTransferIsRefused)
{
    m_replyTimeout = CUpdateEngine::DefaultReplyTimeout;
    Connect(Silent(CtrlId, CQryProtocol::Id));
    ASSERT_TRUE(StartCarriedUpdate());
    ASSERT_TRUE(WaitFor(EState::WaitProtocol));
    // Only the Ctrl protocol is marked as supported, so the IT transfer the update needs is
    // missing.
    InjectCtrl<CRpyProtocol>([](CRpyProtocol& reply) { reply.Supported[CtrlId] = true; });
    EXPECT_EQ(m_log.Last(EKind::Message), ThenReplug("ERROR: Instrument does not support IT-protocol."));
    EXPECT_EQ(m_engine->GetState(), EState::Failed);
}

// ---- presence -----------------------------------------------------------------------------

TEST_F(UpdateEngineTest, DisconnectionWhileIdleSaysSoAndDisablesTheButton)
{
    Connect();
    m_log.Clear();
    m_link->Instrument().Unplug();
    m_link->Settle();
    // An Idle disconnection gives one message, disables the button (0) and empties the details.
    EXPECT_EQ(m_log.Messages(), std::vector<std::string>{"Frelk Solen 3 disconnected."});
    EXPECT_EQ(m_log.Values(EKind::EnableUpdate), std::vector<int>{0});
    EXPECT_EQ(m_log.Texts(EKind::Details), std::vector<std::string>{""});
    EXPECT_EQ(m_engine->GetState(), EState::Idle);
}

TEST_F(UpdateEngineTest, DisconnectionWithoutADescriptionAsksForTheInstrument)
{
    Connect({}, false);
    // Called when no instrument was ever described, so the message asks for one to be connected
    // instead of naming a disconnection.
    m_engine->OnInstrumentDisconnected();
    EXPECT_EQ(m_log.Messages(),
              std::vector<std::string>{"Please connect your Frelk Solen 3 to the USB port."});
    EXPECT_EQ(m_log.Values(EKind::EnableUpdate), std::vector<int>{0});
}

// Plugging the instrument back is all the user does after it was lost.
TEST_F(UpdateEngineTest, LostContactFailsAndAPlugBackStartsAnew)
{
    // The emulator unplugs itself when the erase phase begins, in the middle of the transfer.
    Connect(
        Configured([](CInstrumentConfig& config) { config.Faults.UnplugAtPhase = Emulator::EPhase::Erase; }));
    ASSERT_TRUE(StartCarriedUpdate());
    ASSERT_TRUE(WaitFor(EState::Failed));
    m_link->Settle();
    EXPECT_EQ(m_log.Last(EKind::Message),
              "ERROR: Lost contact with Frelk Solen 3. Plug the Frelk Solen 3 in again to retry.");

    // Counts the census queries so far, so the plug-back's census can be told apart.
    const int census = Received(CtrlId, CQryVersionSpec::Id);
    m_log.Clear();
    m_link->Instrument().Plug();
    m_link->Settle();
    EXPECT_EQ(m_engine->GetState(), EState::Idle);
    // Four more version-spec queries make a full census for the plugged-back instrument.
    EXPECT_EQ(Received(CtrlId, CQryVersionSpec::Id), census + 4);
    EXPECT_EQ(m_log.Values(EKind::EnableUpdate), std::vector<int>{1});
    EXPECT_EQ(m_log.Last(EKind::Status), "Your current OS is v0.98.");
    // The transfer that was cut short stays silent.
    FrelkTest::PumpFor(BeyondTimeout);
    EXPECT_FALSE(m_log.Contains(EKind::Message, "ERROR: Timeout: No reply from synth"));
    EXPECT_EQ(m_engine->GetState(), EState::Idle);
}

// A failure with the instrument still there: unplugging returns to Idle without a word and the
// next plug-in starts the census.
TEST_F(UpdateEngineTest, FailureWithTheInstrumentThereEndsOnAReplug)
{
    // The emulator withholds IT support, so the update fails while the instrument stays plugged
    // in.
    Connect(Configured([](CInstrumentConfig& config) { config.Faults.WithholdIt = true; }));
    ASSERT_TRUE(StartCarriedUpdate());
    ASSERT_TRUE(WaitFor(EState::Failed));
    m_link->Settle();
    EXPECT_EQ(m_log.Last(EKind::Message), "ERROR: Instrument does not support IT-protocol. Unplug the Frelk "
                                          "Solen 3 and plug it in again to retry.");
    m_log.Clear();
    m_link->Instrument().Unplug();
    m_link->Settle();
    // Unplugging after that failure returns to Idle without a message, and the next plug-in runs
    // the census and enables the button again.
    EXPECT_EQ(m_engine->GetState(), EState::Idle);
    EXPECT_TRUE(m_log.Messages().empty());
    m_link->Instrument().Plug();
    m_link->Settle();
    EXPECT_EQ(m_engine->GetState(), EState::Idle);
    EXPECT_EQ(m_log.Values(EKind::EnableUpdate), std::vector<int>{1});
}

TEST_F(UpdateEngineTest, LostContactDuringTheCensusFails)
{
    m_replyTimeout = CUpdateEngine::DefaultReplyTimeout;
    // The emulator unplugs during the census itself, so the message only asks for the instrument
    // to be plugged back in.
    Connect(Configured([](CInstrumentConfig& config)
                       { config.Faults.UnplugAtPhase = Emulator::EPhase::Census; }));
    EXPECT_EQ(m_engine->GetState(), EState::Failed);
    EXPECT_EQ(m_log.Messages(),
              std::vector<std::string>{ThenPlugBack("ERROR: Lost contact with Frelk Solen 3.")});
}

// An instrument that stays away after the reboot leaves the engine waiting without a
// description; a further disconnection there has no name to give.
TEST_F(UpdateEngineTest, LostContactWithoutADescriptionSaysInstrument)
{
    Connect(Configured([](CInstrumentConfig& config) { config.Faults.StayAwayAfterReboot = true; }));
    ASSERT_TRUE(StartCarriedUpdate());
    ASSERT_TRUE(WaitFor(EState::Rebooting));
    m_link->Settle();
    EXPECT_EQ(m_log.Last(EKind::Message), "Rebooting to update mode...");
    // No device info, so the engine has no description to name in the lost-contact message.
    ASSERT_EQ(m_link->GetDeviceInfo(), nullptr);
    m_engine->OnInstrumentDisconnected();
    EXPECT_EQ(m_log.Last(EKind::Message), ThenPlugBack("ERROR: Lost contact with instrument"));
    EXPECT_EQ(m_engine->GetState(), EState::Failed);
}

// ---- port errors --------------------------------------------------------------------------

// Bulk and interrupt read failures accompany an instrument leaving the bus; they are harmless
// only where the engine does not wait for an answer.
TEST_F(UpdateEngineTest, PipeReadErrorsAreIgnoredOnlyWhereTheInstrumentMayLeave)
{
    using namespace std::chrono_literals;
    m_replyTimeout = CUpdateEngine::DefaultReplyTimeout;
    struct CCase
    {
        const char* Name;
        CInstrumentConfig Config;
        bool StartUpdate;
        bool FailFirst;
        EState Reached;
        const char* Reporter; // of the failure; none when the error is ignored
    };
    // An hour-long reset keeps the instrument on the bus after a reboot request, holding the
    // engine in RebootRequested. The same hold in update mode leaves it in RestartRequested.
    CInstrumentConfig holdReboot;
    holdReboot.Timing.ResetTime = 1h;
    CInstrumentConfig holdRestart = holdReboot;
    holdRestart.Mode = Emulator::ComponentUpdate;
    const CCase cases[] = {
        {"Idle", {}, false, false, EState::Idle, nullptr},
        {"Failed", {}, false, true, EState::Failed, nullptr},
        {"RebootRequested", holdReboot, true, false, EState::RebootRequested, nullptr},
        {"RestartRequested", holdRestart, true, false, EState::RestartRequested, nullptr},
        {"CensusOs", Silent(CtrlId, CQryVersionSpec::Id), false, false, EState::CensusOs, "CtrlProtocol"},
        {"WaitVersion", Silent(CtrlId, CQryVersion::Id), true, false, EState::WaitVersion, "CtrlProtocol"},
        // The transfer engine hears of the error first and ends the transfer.
        {"Transferring", Silent(ItId, Torva::Protocol::IT::CReqErase::Id), true, false, EState::Transferring,
         "CITProtocol"},
    };
    for (const CCase& test : cases)
    {
        // Both error codes run through every case, and the log is cleared just before each error
        // is broadcast.
        for (const std::int32_t code : {19, 21})
        {
            SCOPED_TRACE(testing::Message() << test.Name << " code " << code);
            Connect(test.Config);
            if (test.StartUpdate)
            {
                ASSERT_TRUE(StartCarriedUpdate());
            }
            if (test.FailFirst)
            {
                // A stray transfer end while Idle drives the engine into Failed before the error
                // arrives.
                m_engine->ITProtocolFinished(true);
            }
            ASSERT_TRUE(WaitFor(test.Reached));
            m_log.Clear();
            m_link->BroadcastError({code, 0});
            // A null reporter marks states where the read error is ignored: no message and no
            // change of state.
            if (test.Reporter == nullptr)
            {
                EXPECT_TRUE(m_log.Messages().empty());
                EXPECT_EQ(m_engine->GetState(), test.Reached);
            }
            else
            {
                const std::string text =
                    std::to_string(code) + " (Emulated link error " + std::to_string(code) + ")";
                // The transfer engine's own text comes first; the last one adds what to do next.
                EXPECT_EQ(m_log.Messages().back(),
                          ThenReplug(test.Reporter + std::string("::OnError ") + text));
                // At most two messages: the transfer engine's own text and the engine's, which
                // ends with the advice.
                EXPECT_LE(m_log.Messages().size(), 2u);
                EXPECT_EQ(m_engine->GetState(), EState::Failed);
                EXPECT_FALSE(m_engine->IsBusy());
            }
        }
    }
}

TEST_F(UpdateEngineTest, OtherPortErrorsFailEvenAfterARebootRequest)
{
    using namespace std::chrono_literals;
    CInstrumentConfig config;
    config.Timing.ResetTime = 1h;
    Connect(config);
    ASSERT_TRUE(StartCarriedUpdate());
    ASSERT_TRUE(WaitFor(EState::RebootRequested));
    // Unlike the read errors that are ignored here, this code fails the update even while the
    // reboot request is pending.
    constexpr std::int32_t OpenFailed = 13;
    m_link->BroadcastError({OpenFailed, 0});
    EXPECT_EQ(m_log.Last(EKind::Message), ThenReplug("CtrlProtocol::OnError 13 (Emulated link error 13)"));
    EXPECT_EQ(m_engine->GetState(), EState::Failed);
}

} // namespace
} // namespace Frelk::Test

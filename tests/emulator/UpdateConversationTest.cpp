// The whole update conversation against the emulated instrument, driven with message-core frames
// by a scripted tool side and a hand-stepped clock, and what each planned fault changes in it.
#include "emulator/Instrument.h"
#include "emulator/ItStatus.h"
#include "message-core/Crc16.h"
#include "resources/CarriedImage.h"
#include "tests/emulator/ManualHost.h"
#include "tests/emulator/ScriptedTool.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <numeric>

namespace Frelk::Emulator::Test
{
namespace
{

using namespace std::chrono_literals;

// Byte size of the carried container. The first test asserts it before other numbers are derived
// from it: 3,793,362 bytes need 58 sectors of 65536 bytes.
constexpr std::size_t CarriedSize = 3'793'362;
// 49152 is the tool port's largest message, and a data request adds 22 bytes around its payload: a
// 16-byte header, the 4-byte Length field that DataFrame overwrites, and the 2-byte CRC. 3,793,362
// bytes then make 77 full chunks of 49,130 plus one of 10,352, which gives the 78 chunks the phase
// cases use.
constexpr std::uint32_t ChunkSize = 49152 - 22;
constexpr std::int32_t ItProtocolId = Torva::Protocol::IT::CITBase::ProtocolId;
// The OS version a newly built instrument reports. Refusal cases check that it is still reported
// afterwards.
const CFirmwareVersion FreshOs{98, 500};
// The OS version the carried container installs.
const CFirmwareVersion CarriedOs{100, 534};

class InstrumentTest : public ::testing::Test
{
protected:
    // The instrument and the tool are built from config only here, so a test must change config
    // before Start. The tool is given the same IT version the instrument serves.
    void Start()
    {
        instrument = std::make_unique<CEmulatedInstrument>(host, config);
        tool = std::make_unique<CScriptedTool>(*instrument, host, config.ItVersion);
    }

    // config and host are declared first, so they are destroyed after the instrument and tool that
    // refer to them.
    CInstrumentConfig config;
    CManualHost host;
    std::unique_ptr<CEmulatedInstrument> instrument;
    std::unique_ptr<CScriptedTool> tool;
};

TEST_F(InstrumentTest, CarriedContainerUpdatesAFreshInstrumentToVersion100Build534)
{
    ASSERT_EQ(CarriedContainer().size(), CarriedSize);
    Start();

    const CUpdateOutcome outcome = tool->RunUpdate(CarriedContainer());

    EXPECT_EQ(outcome.StoppedAt, EUpdateStep::Done) << outcome.Reason;
    EXPECT_EQ(outcome.After, CarriedOs);
    const CInstrumentObservation seen = instrument->Observe();
    // Sectors 0 to 57: 3,793,362 / 65536 is about 57.9, which rounds up to 58.
    std::vector<std::uint32_t> allSectors(58);
    std::iota(allSectors.begin(), allSectors.end(), 0u);
    EXPECT_EQ(seen.ErasedSectors, allSectors);
    EXPECT_EQ(seen.BytesWritten, CarriedSize);
    EXPECT_TRUE(seen.ImageAccepted);
    EXPECT_EQ(seen.Mode, 0);
    EXPECT_EQ(seen.Os, CarriedOs);
    // Generation 3 counts the first attach, the return from the reboot into update mode, and the
    // return from the restart into the OS; hence the two detach and attach pairs.
    EXPECT_EQ(seen.Generation, 3u);
    EXPECT_EQ(host.Presence, (std::vector<std::string>{"detached", "attached", "detached", "attached"}));
    EXPECT_EQ(seen.DisplayTexts, std::vector<std::string>{"Erasing..."});
    // One progress value for each of the 58 erased sectors.
    EXPECT_EQ(seen.ProgressValues.size(), 58u);
    // Every frame the tool received passed its port with code 0.
    for (std::int32_t result : tool->Port.ReceiveResults)
    {
        EXPECT_EQ(result, 0);
    }

    const auto os = tool->QueryVersionSpec(0);
    ASSERT_TRUE(os);
    EXPECT_EQ(os->Status, 0);
    EXPECT_EQ(os->Version, 100);
    EXPECT_EQ(os->Build, 534);
    EXPECT_EQ(tool->QueryMode(), 0u);
}

TEST_F(InstrumentTest, CensusReportsTheFreshComponentsAndStatus3ForTheOthers)
{
    // TP is configured as not reported, so its query answers with status 3, the same as the
    // reserved item and the unknown item 9.
    config.Components[ComponentTp].Reported = false;
    Start();

    const auto os = tool->QueryVersionSpec(ComponentOs);
    const auto boot = tool->QueryVersionSpec(ComponentBoot);
    const auto tp = tool->QueryVersionSpec(ComponentTp);
    const auto reserved = tool->QueryVersionSpec(ComponentReserved1);
    const auto unknown = tool->QueryVersionSpec(9);

    ASSERT_TRUE(os && boot && tp && reserved && unknown);
    EXPECT_EQ(os->Status, 0);
    EXPECT_EQ((CFirmwareVersion{os->Version, os->Build}), FreshOs);
    EXPECT_EQ((CFirmwareVersion{boot->Version, boot->Build}), config.Components[ComponentBoot].Version);
    EXPECT_EQ(tp->Status, 3);
    EXPECT_EQ(reserved->Status, 3);
    EXPECT_EQ(unknown->Status, 3);
}

TEST_F(InstrumentTest, ProtocolsOfferedDependOnTheRunningMode)
{
    config.ItVersion = 3;
    Start();

    // In the OS, only protocol 7 (the id version queries carry, as the observation test shows) is
    // offered, and IT gets no answer.
    const auto inOs = tool->QueryProtocols();
    ASSERT_TRUE(inOs);
    EXPECT_TRUE(inOs->Supported[7]);
    EXPECT_FALSE(inOs->Supported[2]);
    EXPECT_FALSE(inOs->Supported[6]);
    EXPECT_FALSE(tool->QueryInfo()) << "IT is not served outside update mode";

    // After the reboot into update mode, protocols 2 and 6 are offered, at IT version 3 and
    // version 1.
    tool->Reboot(4);
    const auto inUpdate = tool->QueryProtocols();
    ASSERT_TRUE(inUpdate);
    EXPECT_TRUE(inUpdate->Supported[2]);
    EXPECT_EQ(inUpdate->Versions[2], 3u);
    EXPECT_TRUE(inUpdate->Supported[6]);
    EXPECT_EQ(inUpdate->Versions[6], 1u);

    // The areas of a version-3 info reply carry the extension fields; a version-3 reader agrees.
    const auto info = tool->QueryInfo();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->Lists[0].Count, 1);
    // The default first memory list: one area of 64 sectors of 65536 bytes from 0x00100000, which
    // is 4 MiB. The second list is empty.
    EXPECT_EQ(info->Lists[0].Areas[0].StartAddress, 0x00100000u);
    EXPECT_EQ(info->Lists[0].Areas[0].SectorCount, 64u);
    EXPECT_EQ(info->Lists[0].Areas[0].SectorSize, 65536u);
    EXPECT_EQ(info->Lists[1].Count, 0);
}

TEST_F(InstrumentTest, WithoutTheDisplayOptionUiIsNeitherListedNorServed)
{
    // Without UI, the update in update mode still ends Done and no text is shown, so the tool goes
    // on without the display.
    config.OfferUi = false;
    config.Mode = ComponentUpdate;
    Start();

    const auto protocols = tool->QueryProtocols();
    ASSERT_TRUE(protocols);
    EXPECT_FALSE(protocols->Supported[6]);
    EXPECT_FALSE(tool->DisplayInfo());
    EXPECT_EQ(tool->RunUpdate(CarriedContainer()).StoppedAt, EUpdateStep::Done);
    EXPECT_TRUE(instrument->Observe().DisplayTexts.empty());
}

TEST_F(InstrumentTest, VersionQueryDuringATransferIsAnsweredAndTheTransferGoesOn)
{
    config.Mode = ComponentUpdate;
    Start();
    const std::vector<std::uint8_t> image{1, 2, 3};
    ASSERT_EQ(tool->Erase(0), 0u);
    ASSERT_EQ(tool->Begin(0x00100000, 3), 0u);

    // The version query between Begin and Data answers mode 4 and leaves the open transfer intact.
    EXPECT_EQ(tool->QueryMode(), 4u);

    EXPECT_EQ(tool->Data(image), 0u);
    // 6 is the byte sum 1 + 2 + 3 of the three-byte image.
    EXPECT_EQ(tool->End(6), 0u);
}

TEST_F(InstrumentTest, AnUnknownRebootModeBootsTheOs)
{
    config.Mode = ComponentUpdate;
    Start();
    // Mode 9 is unknown, and the instrument comes back in the OS (mode 0).
    tool->Reboot(9);
    EXPECT_EQ(tool->QueryMode(), 0u);
}

// ---- timing --------------------------------------------------------------------------------

TEST_F(InstrumentTest, RealisticRebootLeavesSoonAndStaysAwayAboutTwoSeconds)
{
    config.Timing = CTimingProfile::Realistic();
    Start();
    Torva::Protocol::Ctrl::CReqReboot reboot(&tool->Ctrl);
    reboot.Mode = 4;
    ASSERT_TRUE(tool->Send(reboot));

    // Realistic reboots take 2 s: the instrument is gone by 100 ms, still gone at 1.9 s, and back
    // by 2.2 s in mode 4.
    host.Advance(100ms);
    EXPECT_FALSE(instrument->IsAttached());
    host.Advance(1800ms);
    EXPECT_FALSE(instrument->IsAttached());
    host.Advance(300ms);
    EXPECT_TRUE(instrument->IsAttached());
    EXPECT_EQ(instrument->Observe().Mode, 4);
}

TEST_F(InstrumentTest, RealisticEraseAnswersAfterTheSectorEraseTime)
{
    config.Timing = CTimingProfile::Realistic();
    config.Mode = ComponentUpdate;
    Start();
    Torva::Protocol::IT::CReqErase erase(&tool->It);
    ASSERT_TRUE(tool->Send(erase));

    // The realistic erase is acknowledged between 29 ms and 31 ms. {9, 0} is the erase
    // acknowledgement's id with status 0, the same id the refusal cases wait for on erase.
    host.Advance(29ms);
    tool->CollectReplies();
    EXPECT_TRUE(tool->It.Acks.empty());
    host.Advance(2ms);
    tool->CollectReplies();
    EXPECT_EQ(tool->It.Acks, (CAckLog{{9, 0}}));
}

TEST_F(InstrumentTest, RealisticUpdateTakesPlausibleInstrumentTime)
{
    config.Timing = CTimingProfile::Realistic();
    Start();
    ASSERT_EQ(tool->RunUpdate(CarriedContainer()).StoppedAt, EUpdateStep::Done);

    // Two reboots, 58 erases and writing the container at flash speed set the floor; bulk
    // transfers at 40 MB/s and per-frame latency add well under a second.
    const auto floor = 2 * 2s + 58 * 30ms + CTimingProfile::Realistic().WriteTime(CarriedSize);
    EXPECT_GE(host.Now(), floor);
    EXPECT_LT(host.Now(), floor + 1s);
}

TEST_F(InstrumentTest, InstantProfileSchedulesNothingButReboots)
{
    config.Mode = ComponentUpdate;
    Start();
    // With the default profile the erase is answered without queuing any task and without the
    // clock moving from zero.
    EXPECT_EQ(tool->Erase(0), 0u);
    EXPECT_EQ(host.PendingTasks(), 0u);
    EXPECT_EQ(host.Now(), 0us);
}

TEST(TimingProfile, NamesSelectTheProfiles)
{
    EXPECT_EQ(CTimingProfile::FromName("instant")->RebootTime, 0us);
    EXPECT_EQ(CTimingProfile::FromName("realistic")->RebootTime, 2s);
    EXPECT_FALSE(CTimingProfile::FromName("fast"));
    // One second for 40,000,000 bytes is the 40 MB/s bulk rate.
    EXPECT_EQ(CTimingProfile::Realistic().TransferTime(40'000'000), 1s);
}

// ---- faults --------------------------------------------------------------------------------

struct CFaultCase
{
    const char* Name;
    // Plan changes config before Start. StoppedAt and Reason are what RunUpdate must report;
    // Check, when set, inspects the observation and may keep talking to the instrument.
    std::function<void(CInstrumentConfig&)> Plan;
    EUpdateStep StoppedAt;
    std::string Reason;
    std::function<void(const CInstrumentObservation&, CScriptedTool&)> Check;
};

// Lets gtest print a case by its name instead of dumping its bytes.
void PrintTo(const CFaultCase& c, std::ostream* os)
{
    *os << c.Name;
}

class FaultTest : public InstrumentTest, public ::testing::WithParamInterface<CFaultCase>
{
};

// Port codes seen so far: 2 for a bad CRC and 3 for a wrong length, as the observation test shows
// for bulk OUT.
bool Contains(const std::vector<std::int32_t>& results, std::int32_t code)
{
    return std::find(results.begin(), results.end(), code) != results.end();
}

const CFaultCase FaultCases[] = {
    {"NoReplyToTheVersionQuery", [](auto& c) { c.Faults.ReplyFaults = {Faults::NoReplyTo(7, 0)}; },
     EUpdateStep::VersionQuery, "no reply", nullptr},
    {"NoReplyToTheThirdErase", [](auto& c) { c.Faults.ReplyFaults = {Faults::NoReplyTo(2, 8, 3)}; },
     EUpdateStep::Erase, "no reply",
     [](const auto& seen, auto&)
     { EXPECT_EQ(seen.ErasedSectors.size(), 3u) << "handled, just not answered"; }},
    {"NoReplyToTheThirdFrameOfAnyKind",
     [](auto& c) {
         // -1 in the first two places matches any frame, and 3 picks the third. That is the third
         // of the four census queries, so the update stops at Census.
         c.Faults.ReplyFaults = {{{-1, -1, 3}, EReplyFault::NoReply}};
     },
     EUpdateStep::Census, "no reply", nullptr},
    {"CorruptCrcOnTheInfoReply",
     [](auto& c) {
         // The corrupt info reply is refused by the tool's port with code 2, so the tool sees no
         // reply.
         c.Faults.ReplyFaults = {{{2, 0, 1}, EReplyFault::CorruptCrc}};
     },
     EUpdateStep::Info, "no reply",
     [](const auto&, auto& tool) { EXPECT_TRUE(Contains(tool.Port.ReceiveResults, 2)); }},
    {"WrongLengthOnTheProtocolReply",
     [](auto& c) {
         // The port rejects the badly sized protocol reply with code 3.
         c.Faults.ReplyFaults = {{{7, 2, 1}, EReplyFault::WrongLength}};
     },
     EUpdateStep::ProtocolQuery, "no reply",
     [](const auto&, auto& tool) { EXPECT_TRUE(Contains(tool.Port.ReceiveResults, 3)); }},
    {"EraseOfSector3Fails", [](auto& c) { c.Faults.FailEraseOfSector = 3; }, EUpdateStep::Erase, "status 1",
     [](const auto& seen, auto&) {
         // The erase fails at sector 3 after sectors 0, 1 and 2 were erased, and the tool stops on
         // status 1.
         EXPECT_EQ(seen.ErasedSectors, (std::vector<std::uint32_t>{0, 1, 2}));
     }},
    {"TransferBeginRefused", [](auto& c) { c.Faults.StatusFaults = {Faults::RefuseTransferBegin()}; },
     EUpdateStep::TransferBegin, "status 1", nullptr},
    {"SecondDataChunkRefused", [](auto& c) { c.Faults.StatusFaults = {Faults::RefuseDataChunk(2)}; },
     EUpdateStep::TransferData, "status 1",
     [](const auto& seen, auto&)
     { EXPECT_EQ(seen.BytesWritten, ChunkSize) << "the refused chunk is not written"; }},
    {"TransferEndRefused", [](auto& c) { c.Faults.StatusFaults = {Faults::RefuseTransferEnd()}; },
     EUpdateStep::TransferEnd, "status 1",
     [](const auto& seen, auto& tool)
     {
         // End was refused, so the image is not accepted. After rebooting to the OS, vendor
         // requests 4 and 5 still give the fresh version and build.
         EXPECT_FALSE(seen.ImageAccepted);
         tool.Reboot(0);
         EXPECT_EQ(tool.VendorValue(4), FreshOs.Version);
         EXPECT_EQ(tool.VendorValue(5), FreshOs.Build);
     }},
    {"UnpluggedAfterFiveFrames", [](auto& c) { c.Faults.UnplugAfterFrames = 5; }, EUpdateStep::RebootToUpdate,
     "stayed away",
     [](const auto& seen, auto&)
     {
         // Frame 5 is the version query; the reboot request that follows is never received, so the
         // tool waits in vain for the instrument's return.
         EXPECT_EQ(seen.Frames.size(), 5u) << "four census queries and the version query";
         EXPECT_FALSE(seen.Attached);
     }},
    {"UnpluggedWhenErasingStarts", [](auto& c) { c.Faults.UnplugAtPhase = EPhase::Erase; },
     EUpdateStep::Erase, "no reply",
     [](const auto& seen, auto&)
     {
         // The instrument leaves on the first erase request without erasing anything.
         EXPECT_FALSE(seen.Attached);
         EXPECT_TRUE(seen.ErasedSectors.empty());
     }},
    {"UnpluggedWhenTheDataStarts", [](auto& c) { c.Faults.UnplugAtPhase = EPhase::TransferData; },
     EUpdateStep::TransferData, "no reply",
     [](const auto& seen, auto&) { EXPECT_EQ(seen.BytesWritten, 0u); }},
    {"ProtocolReplyWithoutIt", [](auto& c) { c.Faults.WithholdIt = true; }, EUpdateStep::ProtocolQuery,
     "no IT",
     [](const auto& seen, auto&)
     {
         // The instrument did reach update mode, but without IT offered the tool stops before any
         // erase.
         EXPECT_EQ(seen.Mode, ComponentUpdate);
         EXPECT_TRUE(seen.ErasedSectors.empty());
     }},
    {"ComesBackFromTheUpdateRebootInTheOs", [](auto& c) { c.Faults.StayInOsOnUpdateReboot = true; },
     EUpdateStep::UpdateModeCheck, "mode 0", nullptr},
    {"ComesBackFromTheRestartWithAnotherVersion",
     [](auto& c) {
         // RunUpdate still reports Done with no reason; the other version shows only in the
         // observation.
         c.Faults.VersionAfterRestart = CFirmwareVersion{101, 600};
     },
     EUpdateStep::Done, "",
     [](const auto& seen, auto&) {
         EXPECT_EQ(seen.Os, (CFirmwareVersion{101, 600}));
     }},
    {"StaysAwayAfterTheReboot", [](auto& c) { c.Faults.StayAwayAfterReboot = true; },
     EUpdateStep::RebootToUpdate, "stayed away",
     [](const auto& seen, auto&) { EXPECT_EQ(seen.Generation, 1u); }},
    {"DisplayInfoRefused", [](auto& c) { c.Faults.StatusFaults = {Faults::RefuseUiInfo()}; },
     EUpdateStep::Done, "",
     [](const auto& seen, auto&)
     {
         // With the display refused, the tool runs the update without showing text or progress.
         EXPECT_TRUE(seen.DisplayTexts.empty());
         EXPECT_TRUE(seen.ProgressValues.empty());
     }},
    {"DisplayBeginUnanswered", [](auto& c) { c.Faults.ReplyFaults = {Faults::NoUiBeginReply()}; },
     EUpdateStep::DisplayBegin, "no reply", nullptr},
    {"DisplayEndUnanswered", [](auto& c) { c.Faults.ReplyFaults = {Faults::NoUiEndReply()}; },
     EUpdateStep::DisplayEnd, "no reply", [](const auto& seen, auto&) { EXPECT_TRUE(seen.ImageAccepted); }},
    {"MemoryTooSmall",
     [](auto& c) {
         // 57 sectors hold 3,735,552 bytes, short of the 3,793,362 the container needs, so the
         // tool stops at Info.
         c.MemoryLists[0] = {{0x00100000, 57, 65536}};
     },
     EUpdateStep::Info, "too big", nullptr},
    {"NoMemoryArea", [](auto& c) { c.MemoryLists[0].clear(); }, EUpdateStep::Info, "no area", nullptr},
};

TEST_P(FaultTest, ChangesTheConversation)
{
    // Each case changes config, starts, runs the whole update and compares where and why it
    // stopped, then runs its own check if it has one.
    GetParam().Plan(config);
    Start();

    const CUpdateOutcome outcome = tool->RunUpdate(CarriedContainer());

    EXPECT_EQ(outcome.StoppedAt, GetParam().StoppedAt);
    EXPECT_EQ(outcome.Reason, GetParam().Reason);
    if (GetParam().Check)
    {
        GetParam().Check(instrument->Observe(), *tool);
    }
}

// The case name becomes the test name's suffix.
INSTANTIATE_TEST_SUITE_P(Faults, FaultTest, ::testing::ValuesIn(FaultCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// ---- leaving at a chosen request of a phase -------------------------------------------------

struct CPhaseUnplugCase
{
    const char* Name;
    EPhase Phase;
    // Which request of the phase, counted from 1, the instrument leaves on without answering.
    std::uint32_t Occurrence;
    EUpdateStep StoppedAt;
    std::uint32_t RequestId;   // the phase's IT request
    std::size_t SectorsErased; // what the answered requests before it did
    std::size_t BytesWritten;
};

void PrintTo(const CPhaseUnplugCase& c, std::ostream* os)
{
    *os << c.Name;
}

class PhaseUnplugTest : public InstrumentTest, public ::testing::WithParamInterface<CPhaseUnplugCase>
{
};

using Torva::Protocol::IT::CReqErase;
using Torva::Protocol::IT::CReqXfrData;

// The carried container takes 58 erases and 78 chunks.
const CPhaseUnplugCase PhaseUnplugCases[] = {
    {"FirstErase", EPhase::Erase, 1, EUpdateStep::Erase, CReqErase::Id, 0, 0},
    {"ThirdErase", EPhase::Erase, 3, EUpdateStep::Erase, CReqErase::Id, 2, 0},
    {"LastErase", EPhase::Erase, 58, EUpdateStep::Erase, CReqErase::Id, 57, 0},
    {"SecondChunk", EPhase::TransferData, 2, EUpdateStep::TransferData, CReqXfrData::Id, 58, ChunkSize},
    {"LastChunk", EPhase::TransferData, 78, EUpdateStep::TransferData, CReqXfrData::Id, 58, 77 * ChunkSize},
};

std::size_t CountFrames(const CInstrumentObservation& seen, std::int32_t protocolId, std::uint32_t msgId)
{
    // Counts received frames of one protocol and message id, whatever the port's verdict.
    return static_cast<std::size_t>(std::count_if(
        seen.Frames.begin(), seen.Frames.end(),
        [&](const CReceivedFrame& frame) { return frame.ProtocolId == protocolId && frame.MsgId == msgId; }));
}

TEST_P(PhaseUnplugTest, LeavesUnansweredAtTheChosenRequestAfterAnsweringTheEarlierOnes)
{
    const CPhaseUnplugCase& c = GetParam();
    config.Faults.UnplugAtPhase = c.Phase;
    config.Faults.UnplugAtOccurrence = c.Occurrence;
    Start();

    // The scripted tool stops at the first request that is not answered with status 0.
    const CUpdateOutcome outcome = tool->RunUpdate(CarriedContainer());

    EXPECT_EQ(outcome.StoppedAt, c.StoppedAt);
    EXPECT_EQ(outcome.Reason, "no reply");
    const CInstrumentObservation seen = instrument->Observe();
    EXPECT_FALSE(seen.Attached);
    ASSERT_FALSE(seen.Frames.empty());
    // The chosen request is the last frame and is its kind's Occurrence-th frame, so the
    // instrument left on receiving it without answering, and nothing after it arrived.
    EXPECT_EQ(seen.Frames.back().ProtocolId, ItProtocolId) << "the chosen request is the last one received";
    EXPECT_EQ(seen.Frames.back().MsgId, c.RequestId);
    EXPECT_EQ(CountFrames(seen, ItProtocolId, c.RequestId), c.Occurrence);
    EXPECT_EQ(seen.ErasedSectors.size(), c.SectorsErased);
    EXPECT_EQ(seen.BytesWritten, c.BytesWritten);
}

INSTANTIATE_TEST_SUITE_P(Occurrences, PhaseUnplugTest, ::testing::ValuesIn(PhaseUnplugCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(InstrumentTest, PhaseUnplugPlannedPastThePhasesLastRequestNeverFires)
{
    config.Faults.UnplugAtPhase = EPhase::Erase;
    // Only 58 erases happen, so occurrence 59 never comes and the update completes attached.
    config.Faults.UnplugAtOccurrence = 59;
    Start();
    EXPECT_EQ(tool->RunUpdate(CarriedContainer()).StoppedAt, EUpdateStep::Done);
    EXPECT_TRUE(instrument->IsAttached());
}

TEST_F(InstrumentTest, PhaseRequestsAreCountedFromWhenThePlanIsSetAndFireOnce)
{
    Start();
    ASSERT_TRUE(tool->QueryMode());
    ASSERT_TRUE(tool->QueryMode());
    CFaultPlan plan;
    plan.UnplugAtPhase = EPhase::VersionQuery;
    plan.UnplugAtOccurrence = 2;
    instrument->SetFaults(plan);

    // The two queries before SetFaults are not counted: this is occurrence 1, and the next is
    // occurrence 2, which unplugs.
    EXPECT_TRUE(tool->QueryMode()) << "the queries before the plan do not count";
    EXPECT_TRUE(instrument->IsAttached());
    EXPECT_FALSE(tool->QueryMode());
    EXPECT_FALSE(instrument->IsAttached());
    instrument->Plug();
    // Settle runs what falls due after plugging in again before the next query.
    tool->Settle();
    // Both later queries are answered, so a phase unplug fires only once.
    EXPECT_TRUE(tool->QueryMode());
    EXPECT_TRUE(tool->QueryMode());
    EXPECT_TRUE(instrument->IsAttached());
}

TEST_F(InstrumentTest, RebootPhasesCountOnlyRebootsIntoTheirOwnMode)
{
    config.Faults.UnplugAtPhase = EPhase::RestartToOs;
    config.Faults.UnplugAtOccurrence = 2;
    Start();
    // Of these three reboots only Reboot(0) counts for RestartToOs, as occurrence 1; the next
    // Reboot(0) is occurrence 2.
    tool->Reboot(4);
    tool->Reboot(0);
    tool->Reboot(4);
    ASSERT_TRUE(instrument->IsAttached());
    EXPECT_EQ(instrument->Observe().Mode, ComponentUpdate);

    tool->Reboot(0);
    EXPECT_FALSE(instrument->IsAttached());
    // On occurrence 2 the instrument leaves at once, so it never restarts and stays in update
    // mode.
    EXPECT_EQ(instrument->Observe().Mode, ComponentUpdate) << "left without rebooting";
}

// ---- withholding the image-transfer protocol -----------------------------------------------

TEST_F(InstrumentTest, WithheldItIsLeftOutOfTheProtocolReplyUntilTheFaultIsLifted)
{
    config.Mode = ComponentUpdate;
    config.Faults.WithholdIt = true;
    Start();

    const auto withheld = tool->QueryProtocols();
    ASSERT_TRUE(withheld);
    EXPECT_TRUE(withheld->Supported[7]);
    // With IT withheld it is reported unsupported at version 0, while UI (protocol 6) stays at
    // version 1.
    EXPECT_FALSE(withheld->Supported[ItProtocolId]);
    EXPECT_EQ(withheld->Versions[ItProtocolId], 0u);
    EXPECT_TRUE(withheld->Supported[6]) << "only IT is left out";
    EXPECT_EQ(withheld->Versions[6], 1u);

    // Clearing the faults brings IT back at the configured version without a reboot.
    instrument->SetFaults({});
    const auto offered = tool->QueryProtocols();
    ASSERT_TRUE(offered);
    EXPECT_TRUE(offered->Supported[ItProtocolId]);
    EXPECT_EQ(offered->Versions[ItProtocolId], config.ItVersion);
}

TEST_F(InstrumentTest, DelayedReplyArrivesOnlyAfterItsDelay)
{
    config.Faults.ReplyFaults = {Faults::DelayReplyTo(7, 0, 5s)};
    Start();
    ASSERT_TRUE(tool->Send(Torva::Protocol::Ctrl::CQryVersion(&tool->Ctrl)));

    // The delayed version reply is not there at 4,999 ms and arrives at 5,000 ms.
    host.Advance(4999ms);
    tool->CollectReplies();
    EXPECT_TRUE(tool->Ctrl.Versions.empty());
    host.Advance(1ms);
    tool->CollectReplies();
    EXPECT_EQ(tool->Ctrl.Versions.size(), 1u);
}

TEST_F(InstrumentTest, DelayedReplyIsLostWhenTheInstrumentLeavesMeanwhile)
{
    config.Faults.ReplyFaults = {Faults::DelayReplyTo(7, 0, 5s)};
    Start();
    ASSERT_TRUE(tool->Send(Torva::Protocol::Ctrl::CQryVersion(&tool->Ctrl)));
    instrument->Unplug();
    instrument->Plug();
    // Settle's default limit of an hour covers the 5 s delay, yet the reply from before the unplug
    // never arrives.
    tool->Settle();
    EXPECT_TRUE(tool->Ctrl.Versions.empty());
}

TEST_F(InstrumentTest, InjectedStatusReachesTheVersionSpecReply)
{
    // Only the second of the three version-spec queries gets the injected status 3; the first and
    // third answer 0.
    config.Faults.StatusFaults = {{{7, 6, 2}, 3}};
    Start();
    EXPECT_EQ(tool->QueryVersionSpec(ComponentOs)->Status, 0);
    EXPECT_EQ(tool->QueryVersionSpec(ComponentBoot)->Status, 3);
    EXPECT_EQ(tool->QueryVersionSpec(ComponentUpdate)->Status, 0);
}

TEST_F(InstrumentTest, FaultsCanBeChangedBetweenSteps)
{
    Start();
    ASSERT_TRUE(tool->QueryMode());
    CFaultPlan plan;
    // Unlike phase unplugs, reply faults count queries made before SetFaults, so the query right
    // after the plan is the second and goes unanswered, and the third is answered again.
    plan.ReplyFaults = {Faults::NoReplyTo(7, 0, 2)}; // the count includes the query already made
    instrument->SetFaults(plan);
    EXPECT_FALSE(tool->QueryMode());
    EXPECT_TRUE(tool->QueryMode());
}

TEST_F(InstrumentTest, HeldByAnotherApplicationIsAFlagForTheBus)
{
    config.Faults.HeldByAnotherApplication = true;
    Start();
    // The flag only changes what IsHeldByAnotherApplication reports, and clearing the faults
    // clears it.
    EXPECT_TRUE(instrument->IsHeldByAnotherApplication());
    CFaultPlan none;
    instrument->SetFaults(none);
    EXPECT_FALSE(instrument->IsHeldByAnotherApplication());
}

// ---- the instrument never trusts the tool --------------------------------------------------

constexpr std::uint32_t AreaStart = 0x00100000;
// The area's sector size. AreaStart + 63 * Sector is the start of the area's last sector.
constexpr std::uint32_t Sector = 65536;

struct CRefusalCase
{
    const char* Name;
    // Returns the status of the refused request, or nothing when no reply came; it must equal
    // Status.
    std::function<std::optional<std::uint32_t>(CScriptedTool&)> Attempt;
    std::uint32_t Status;
};

void PrintTo(const CRefusalCase& c, std::ostream* os)
{
    *os << c.Name;
}

class RefusalTest : public InstrumentTest, public ::testing::WithParamInterface<CRefusalCase>
{
protected:
    // Every refusal case starts in update mode, so IT requests are served from the first frame.
    void SetUp() override
    {
        config.Mode = ComponentUpdate;
        Start();
    }
};

// Makes the frame's Length field and CRC match its bytes again after a test changed them.
void Reseal(CBytes& frame)
{
    // The first four bytes hold the whole frame's length, high byte first; an 18-byte query gets
    // 00 00 00 12.
    for (int i = 0; i < 4; ++i)
    {
        frame[i] = static_cast<std::uint8_t>(frame.size() >> (24 - 8 * i));
    }
    // The CRC covers everything but the last two bytes and is stored high byte first.
    const std::uint16_t crc = Torva::Crc16(frame.data(), frame.size() - 2);
    frame[frame.size() - 2] = static_cast<std::uint8_t>(crc >> 8);
    frame[frame.size() - 1] = static_cast<std::uint8_t>(crc);
}

// A raw data frame with a chosen Length field and payload, CRC made to match.
CBytes DataFrame(CScriptedTool& tool, std::uint32_t declared, std::size_t payload)
{
    // A well-formed data request is built first. data.Data points into bytes, which stays alive
    // until Frame has written the payload.
    std::vector<std::uint8_t> bytes(payload, 0x5A);
    Torva::Protocol::IT::CReqXfrData data(&tool.It);
    data.Length = static_cast<std::uint32_t>(bytes.size());
    data.Data = bytes.data();
    CBytes frame = tool.Frame(data);
    for (int i = 0; i < 4; ++i)
    {
        // Bytes 16 to 19 are the request's Length field, overwritten high byte first. Resealing
        // afterwards makes the CRC and the frame length match, so only Length disagrees with the
        // payload.
        frame[16 + i] = static_cast<std::uint8_t>(declared >> (24 - 8 * i));
    }
    Reseal(frame);
    return frame;
}

std::optional<std::uint32_t> BeginAfterErasing(CScriptedTool& tool, std::uint32_t sectors,
                                               std::uint32_t address, std::uint32_t length)
{
    // Erases sectors 0 up to sectors - 1, ignoring their statuses; only Begin's status is
    // returned.
    for (std::uint32_t sector = 0; sector < sectors; ++sector)
    {
        tool.Erase(sector);
    }
    return tool.Begin(address, length);
}

std::optional<std::uint32_t> TransferThreeBytes(CScriptedTool& tool, std::uint16_t checksum)
{
    // The three bytes sum to 6, so the caller's checksum decides whether End is accepted.
    const std::vector<std::uint8_t> image{1, 2, 3};
    BeginAfterErasing(tool, 1, AreaStart, 3);
    tool.Data(image);
    return tool.End(checksum);
}

// Each case returns the status of the one request that must be refused. The test then checks that
// the fresh OS is still reported.
const CRefusalCase RefusalCases[] = {
    {"WriteIntoSectorsNotErased",
     [](auto& tool) { return BeginAfterErasing(tool, 2, AreaStart, 3 * Sector); }, ItStatusNotErased},
    {"WriteWithoutAnyErase", [](auto& tool) { return tool.Begin(AreaStart, 10); }, ItStatusNotErased},
    {"WriteBeyondTheArea",
     [](auto& tool) { return BeginAfterErasing(tool, 64, AreaStart + 63 * Sector, 2 * Sector); },
     ItStatusOutOfRange},
    {"WriteBeforeTheArea", [](auto& tool) { return BeginAfterErasing(tool, 1, AreaStart - 1, 10); },
     ItStatusOutOfRange},
    {"WriteOfNothing", [](auto& tool) { return BeginAfterErasing(tool, 1, AreaStart, 0); },
     ItStatusOutOfRange},
    {"EraseBeyondTheArea", [](auto& tool) { return tool.Erase(64); }, ItStatusOutOfRange},
    {"EraseOfAnotherList",
     [](auto& tool)
     {
         // List 1 has no areas (its count is 0), and 9 is the erase acknowledgement's id.
         Torva::Protocol::IT::CReqErase erase(&tool.It);
         erase.List = 1;
         return tool.ItExchange(tool.Frame(erase), 9);
     },
     ItStatusNoSuchArea},
    {"MoreDataThanAnnounced",
     [](auto& tool)
     {
         // 20 bytes against 10 announced is refused at the data request itself.
         const std::vector<std::uint8_t> chunk(20, 1);
         BeginAfterErasing(tool, 1, AreaStart, 10);
         return tool.Data(chunk);
     },
     ItStatusLengthMismatch},
    {"LessDataThanAnnounced",
     [](auto& tool)
     {
         // 5 bytes against 10 announced is accepted per chunk and refused at End.
         const std::vector<std::uint8_t> chunk(5, 1);
         BeginAfterErasing(tool, 1, AreaStart, 10);
         tool.Data(chunk);
         return tool.End(5);
     },
     ItStatusLengthMismatch},
    {"WrongSum", [](auto& tool) { return TransferThreeBytes(tool, 7); }, ItStatusChecksumMismatch},
    {"ComplementedSum", [](auto& tool) { return TransferThreeBytes(tool, static_cast<std::uint16_t>(~6)); },
     ItStatusChecksumMismatch},
    {"DataWithoutBegin", [](auto& tool) { return tool.Data(std::vector<std::uint8_t>{1}); },
     ItStatusWrongState},
    {"EndWithoutBegin", [](auto& tool) { return tool.End(0); }, ItStatusWrongState},
    {"DataFrameWithCorruptCrc",
     [](auto& tool)
     {
         BeginAfterErasing(tool, 1, AreaStart, 100);
         CBytes frame = DataFrame(tool, 50, 50);
         // Byte 30 is inside the payload, which runs from byte 20 to 69. Flipping it after
         // resealing leaves a CRC that no longer matches; 5 is the data acknowledgement's id.
         frame[30] ^= 0x40;
         return tool.ItExchange(frame, 5);
     },
     ItStatusMalformedFrame},
    {"DataFrameShorterThanItsLengthField",
     [](auto& tool)
     {
         BeginAfterErasing(tool, 1, AreaStart, 100);
         CBytes frame = DataFrame(tool, 50, 50);
         // Cutting 10 bytes drops the CRC and part of the payload, while the frame's length field
         // still gives the full size.
         frame.resize(frame.size() - 10);
         return tool.ItExchange(frame, 5);
     },
     ItStatusMalformedFrame},
    {"DataLengthBeyondThePayload",
     [](auto& tool)
     {
         BeginAfterErasing(tool, 1, AreaStart, 100);
         // The frame is consistent apart from a Length of 100 over 50 payload bytes.
         return tool.ItExchange(DataFrame(tool, 100, 50), 5);
     },
     ItStatusMalformedFrame},
    {"DataLengthShortOfThePayload",
     [](auto& tool)
     {
         BeginAfterErasing(tool, 1, AreaStart, 100);
         // The frame is consistent apart from a Length of 40 under 50 payload bytes.
         return tool.ItExchange(DataFrame(tool, 40, 50), 5);
     },
     ItStatusMalformedFrame},
    {"EraseWithATrailingByte",
     [](auto& tool)
     {
         CBytes frame = tool.Frame(Torva::Protocol::IT::CReqErase(&tool.It));
         // The extra byte goes just before the CRC, and resealing makes length and CRC agree, so
         // only the erase request's size is wrong.
         frame.insert(frame.end() - 2, 0x00);
         Reseal(frame);
         return tool.ItExchange(frame, 9);
     },
     ItStatusMalformedFrame},
};

TEST_P(RefusalTest, RefusesWithNonZeroStatusAndKeepsTheOldFirmware)
{
    EXPECT_EQ(GetParam().Attempt(*tool), GetParam().Status);

    // Nothing refused is installed: after rebooting to the OS, vendor requests 4 and 5 and the
    // observation still give the fresh version.
    EXPECT_FALSE(instrument->Observe().ImageAccepted);
    tool->Reboot(0);
    EXPECT_EQ(tool->VendorValue(4), FreshOs.Version);
    EXPECT_EQ(tool->VendorValue(5), FreshOs.Build);
    EXPECT_EQ(instrument->Observe().Os, FreshOs);
}

INSTANTIATE_TEST_SUITE_P(Refusals, RefusalTest, ::testing::ValuesIn(RefusalCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(RefusalTest, ARefusedChunkEndsTheTransfer)
{
    BeginAfterErasing(*tool, 1, AreaStart, 100);
    CBytes corrupt = DataFrame(*tool, 50, 50);
    corrupt[30] ^= 0x40;
    ASSERT_EQ(tool->ItExchange(corrupt, 5), ItStatusMalformedFrame);

    // After a refused chunk, a well-formed chunk of the same 50 bytes meets no open transfer.
    EXPECT_EQ(tool->Data(std::vector<std::uint8_t>(50, 0x5A)), ItStatusWrongState);
}

TEST_F(RefusalTest, AWholeTransferOfABrokenContainerIsAcceptedButNotInstalled)
{
    std::vector<std::uint8_t> broken(CarriedContainer().begin(), CarriedContainer().end());
    // Byte 1,756 of the container is flipped.
    broken[32 + 724 + 1000] ^= 0xFF; // inside the first section of the OS image

    EXPECT_EQ(tool->RunUpdate(broken).StoppedAt, EUpdateStep::Done);

    // The whole transfer is accepted, yet the OS stays fresh, so accepting a transfer and
    // installing its image are separate outcomes.
    EXPECT_TRUE(instrument->Observe().ImageAccepted) << "length and sum matched";
    EXPECT_EQ(instrument->Observe().Os, FreshOs);
}

TEST_F(RefusalTest, EraseAfterAnAcceptedTransferDiscardsTheImage)
{
    ASSERT_EQ(TransferThreeBytes(*tool, 6), ItStatusOk);
    EXPECT_TRUE(instrument->Observe().ImageAccepted);
    // Erasing sector 5, which the three-byte image never touched, is enough to drop the accepted
    // image.
    tool->Erase(5);
    EXPECT_FALSE(instrument->Observe().ImageAccepted);
}

// ---- presence ------------------------------------------------------------------------------

TEST_F(InstrumentTest, UnplugDropsWhatWasInFlightAndPlugMakesANewDevice)
{
    Start();
    ASSERT_TRUE(tool->Send(Torva::Protocol::Ctrl::CQryVersion(&tool->Ctrl)));

    instrument->Unplug();
    EXPECT_FALSE(instrument->IsAttached());
    // The query sent before the unplug is never answered. Later sends are stalled, and vendor
    // request 4 fails too.
    EXPECT_FALSE(instrument->TakeBulkIn());
    EXPECT_FALSE(tool->Send(Torva::Protocol::Ctrl::CQryVersion(&tool->Ctrl)));
    EXPECT_FALSE(instrument->ControlIn({0xC0, 4, 0, 0, 2}));

    instrument->Plug();
    EXPECT_TRUE(instrument->IsAttached());
    // Plugging in again counts a second generation and announces only the attach; the new device
    // then answers in the OS.
    EXPECT_EQ(instrument->GetGeneration(), 2u);
    EXPECT_EQ(host.Presence, (std::vector<std::string>{"detached", "attached"}));
    EXPECT_EQ(tool->QueryMode(), 0u);
}

TEST_F(InstrumentTest, UnpluggedDuringARebootItComesBackOnlyWhenPlugged)
{
    Start();
    Torva::Protocol::Ctrl::CReqReboot reboot(&tool->Ctrl);
    reboot.Mode = 4;
    ASSERT_TRUE(tool->Send(reboot));
    instrument->Unplug();
    // The reboot's tasks run without the cable and leave the instrument detached; plugging in
    // brings it up in the mode the reboot asked for.
    host.RunUntilIdle();
    EXPECT_FALSE(instrument->IsAttached());

    instrument->Plug();
    EXPECT_TRUE(instrument->IsAttached());
    EXPECT_EQ(instrument->Observe().Mode, 4) << "the reboot went on without the cable";
}

TEST_F(InstrumentTest, AnInstrumentThatStayedAwayStartsWhenPluggedAgain)
{
    config.Faults.StayAwayAfterReboot = true;
    Start();
    tool->Reboot(4);
    EXPECT_FALSE(instrument->IsAttached());

    // Plugging in starts an instrument that stayed away in the mode of the reboot it was asked
    // for.
    instrument->Plug();
    EXPECT_TRUE(instrument->IsAttached());
    EXPECT_EQ(tool->QueryMode(), 4u);
}

TEST_F(InstrumentTest, StartsUnpluggedWhenAskedTo)
{
    // false starts it detached at generation 0. The first Plug gives generation 1 and announces
    // only an attach.
    CEmulatedInstrument unplugged(host, config, false);
    EXPECT_FALSE(unplugged.IsAttached());
    EXPECT_EQ(unplugged.GetGeneration(), 0u);
    unplugged.Plug();
    EXPECT_EQ(unplugged.GetGeneration(), 1u);
    EXPECT_EQ(host.Presence, std::vector<std::string>{"attached"});
}

TEST_F(InstrumentTest, TasksThatOutliveTheInstrumentDoNothing)
{
    config.Timing = CTimingProfile::Realistic();
    Start();
    Torva::Protocol::Ctrl::CReqReboot reboot(&tool->Ctrl);
    ASSERT_TRUE(tool->Send(reboot));
    ASSERT_GT(host.PendingTasks(), 0u);

    // The tool holds a reference to the instrument, so the tool goes first. The reboot tasks still
    // queued then run with no instrument, and they announce nothing.
    tool.reset();
    instrument.reset();
    host.RunUntilIdle();
    EXPECT_TRUE(host.Presence.empty());
    EXPECT_EQ(host.BulkInReady, 0);
}

TEST_F(InstrumentTest, FramesLongerThanTheLargestFrameAreStalled)
{
    config.MaxMsgSize = 4096;
    Start();
    // 4097 bytes exceed the configured largest frame and are stalled without being recorded. 4096
    // bytes are taken by bulk OUT and then refused by the port with code 3.
    EXPECT_FALSE(instrument->BulkOut(std::vector<std::uint8_t>(4097)));
    EXPECT_TRUE(instrument->BulkOut(std::vector<std::uint8_t>(4096)));
    const auto frames = instrument->Observe().Frames;
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].PortResult, 3) << "accepted by USB, refused by the port";
}

TEST_F(InstrumentTest, ObservationRecordsEveryFrameWithThePortsVerdict)
{
    Start();
    tool->QueryMode();
    CBytes corrupt = tool->Frame(Torva::Protocol::Ctrl::CQryVersion(&tool->Ctrl));
    corrupt.back() ^= 1;
    tool->SendRaw(corrupt);
    tool->SendRaw(std::vector<std::uint8_t>{1, 2, 3});

    const auto frames = instrument->Observe().Frames;
    // Recorded frames: the 18-byte query with code 0, the query with a flipped CRC byte with code
    // 2, and the 3-byte frame with code 3.
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].ProtocolId, 7);
    EXPECT_EQ(frames[0].Size, 18u);
    EXPECT_EQ(frames[0].PortResult, 0);
    EXPECT_EQ(frames[1].PortResult, 2);
    EXPECT_EQ(frames[2].PortResult, 3);
    EXPECT_EQ(host.BulkInReady, 1) << "only the sound query is answered";
}

} // namespace
} // namespace Frelk::Emulator::Test

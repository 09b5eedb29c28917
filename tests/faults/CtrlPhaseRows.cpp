// Faults in the Ctrl conversation: the census at plug-in, the version query, the reboot into
// update mode, the protocol query and the final restart; and an instrument that cannot be used.
#include "tests/faults/RequestPhases.h"

namespace Frelk::Test
{
namespace
{

using Emulator::CInstrumentConfig;
using Emulator::EPhase;
using EState = CUpdateEngine::EState;
using namespace Wire;
using namespace Text;

const std::string StillNotInUpdateMode = "ERROR: Synth is still not in update mode after reboot.";
const std::string BootNotReported = "Connected, but unable to get Boot version and build.";

// A late census reply is ignored outside the census.
const std::vector<CFaultRow> CensusRows = {
    Row(Census, EFault::NoReply),
    Row(Census, EFault::LateReply, {"", 2}),
    Row(Census, EFault::SlowReply, {"", 4}),
    Row(Census, EFault::CorruptCrc),
    Row(Census, EFault::WrongLength, {"", 3}),
    {.Name = "BootNotReported",
     .Configure = [](CInstrumentConfig& config)
     { config.Components[Emulator::ComponentBoot].Reported = false; },
     .Seen = {BootNotReported, OldOs},
     .State = EState::Idle,
     .FirstPlugBack = {PleaseConnect, BootNotReported, OldOs},
     .AtPlugIn = true},
    Row(Census, EFault::Unplug),
};

const CRequestPhase VersionQuery{.ProtocolId = Ctrl, .MsgId = CtrlQryVersion, .Phase = EPhase::VersionQuery};

const std::vector<CFaultRow> VersionQueryRows = {
    Row(VersionQuery, EFault::NoReply),
    Row(VersionQuery, EFault::LateReply),
    Row(VersionQuery, EFault::SlowReply),
    Row(VersionQuery, EFault::CorruptCrc),
    Row(VersionQuery, EFault::WrongLength),
    Row(VersionQuery, EFault::Unplug),
    {.Name = "NoReplyInUpdateMode",
     .Configure = NoReply({Ctrl, CtrlQryVersion, 2}),
     .Seen = {RebootingToUpdate, Failure(Timeout)},
     .State = EState::Failed,
     .FirstPlugBack = {OldOs},
     .LeftInUpdateMode = true},
};

const CFaultRow RebootToUpdateRows[] = {
    {.Name = "StillInOs",
     .Configure = [](CInstrumentConfig& config) { config.Faults.StayInOsOnUpdateReboot = true; },
     .Seen = {RebootingToUpdate, Failure(StillNotInUpdateMode)},
     .State = EState::Failed,
     .FirstPlugBack = {OldOs}},
    // The engine waits for the instrument without a time limit; plugged back, it is judged.
    {.Name = "StaysAway",
     .Configure = [](CInstrumentConfig& config) { config.Faults.StayAwayAfterReboot = true; },
     .Seen = {RebootingToUpdate},
     .State = EState::Rebooting,
     .FirstPlugBack = RunInUpdateMode()},
    {.Name = "Unplug",
     .Configure = UnplugAt(EPhase::RebootToUpdate),
     .Seen = {RebootingToUpdate},
     .State = EState::Rebooting,
     .FirstPlugBack = {Failure(StillNotInUpdateMode)}},
};

// The instrument's update mode leaves IT out of its protocol reply. The fault is lifted, like every
// row's, before the instrument is plugged back, so the next update finds IT offered.
const std::vector<CFaultRow> ProtocolQueryRows =
    StandardRows(ProtocolQuery) +
    std::vector<CFaultRow>{FailedRow(
        ProtocolQuery, "ItNotOffered", [](CInstrumentConfig& config) { config.Faults.WithholdIt = true; },
        "ERROR: Instrument does not support IT-protocol.")};

const Texts UntilRestart = {RebootingToUpdate, Freeing, Sending, Restarting, WaitingForReboot};
const Texts UntilRestartInUpdateMode = {Freeing, Sending, Restarting, WaitingForReboot};

const CFaultRow RestartRows[] = {
    // The instrument leaves without restarting: it comes back in update mode with the old OS.
    {.Name = "Unplug",
     .Configure = UnplugAt(EPhase::RestartToOs),
     .Seen = UntilRestart,
     .State = EState::WaitingForRestart,
     .FirstPlugBack = {Failure(
         "ERROR: Update seems to have failed. Frelk Solen 3 has version 98, build 500")},
     .LeftInUpdateMode = true},
    // In update mode from the start, so that the restart is its only reboot. It restarts into the
    // new OS and stays away; plugged back, it is confirmed.
    {.Name = "StaysAway",
     .Configure =
         [](CInstrumentConfig& config)
     {
         config.Mode = Emulator::ComponentUpdate;
         config.Faults.StayAwayAfterReboot = true;
     },
     .Seen = UntilRestartInUpdateMode,
     .State = EState::WaitingForRestart,
     .FirstPlugBack = {Completed}},
    {.Name = "OtherVersion",
     .Configure =
         [](CInstrumentConfig& config) {
             config.Faults.VersionAfterRestart = {{101, 7}};
         },
     .Seen = UntilRestart +
             Texts{Failure("ERROR: Update seems to have failed. Frelk Solen 3 has version 101, build 7")},
     .State = EState::Failed,
     .FirstPlugBack = {"Your current OS is v1.01, build 7."}},
};

const CFaultRow PresenceRows[] = {
    {.Name = "HeldByAnotherApplication",
     .Configure = [](CInstrumentConfig& config) { config.Faults.HeldByAnotherApplication = true; },
     .Seen = {},
     .State = EState::Idle,
     .FirstPlugBack = {OldOs},
     .AtPlugIn = true,
     .AccessDenied = true},
    // A request of the description stalls: the device is not offered to the port, and the status
    // line keeps what the window showed.
    {.Name = "VendorRequestFails",
     .Configure = [](CInstrumentConfig& config) { config.Faults.FailingVendorRequests = {2}; },
     .Seen = {},
     .State = EState::Idle,
     .FirstPlugBack = {OldOs},
     .AtPlugIn = true,
     .Undescribed = true},
    {.Name = "DeviceDescriptorFails",
     .Configure = [](CInstrumentConfig& config) { config.Faults.FailDeviceDescriptor = true; },
     .Seen = {},
     .State = EState::Idle,
     .FirstPlugBack = {OldOs},
     .AtPlugIn = true,
     .Undescribed = true},
};

INSTANTIATE_TEST_SUITE_P(Census, FaultMatrix, testing::ValuesIn(CensusRows), RowName);
INSTANTIATE_TEST_SUITE_P(VersionQuery, FaultMatrix, testing::ValuesIn(VersionQueryRows), RowName);
INSTANTIATE_TEST_SUITE_P(RebootToUpdate, FaultMatrix, testing::ValuesIn(RebootToUpdateRows), RowName);
INSTANTIATE_TEST_SUITE_P(ProtocolQuery, FaultMatrix, testing::ValuesIn(ProtocolQueryRows), RowName);
INSTANTIATE_TEST_SUITE_P(Restart, FaultMatrix, testing::ValuesIn(RestartRows), RowName);
INSTANTIATE_TEST_SUITE_P(Presence, FaultMatrix, testing::ValuesIn(PresenceRows), RowName);

} // namespace
} // namespace Frelk::Test

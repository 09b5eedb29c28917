// Faults of the USB pipes below the instrument at each phase of an update: stalled endpoints,
// transfer errors, a write that never completes, failing reads and a device that vanishes with
// transfers in flight. The instrument itself behaves; the bus fails its transfers.
#include "tests/faults/PipeRows.h"

#include "engine/RebootWaits.h"

namespace Frelk::Test
{
namespace
{

using Emulator::Bus::CPipeFault;
using Emulator::Bus::EPipeFault;
using EState = CUpdateEngine::EState;
using namespace Text;

// Every pipe fault is told within a few reply time-outs, write limits and hot-plug scans; a
// reboot request whose write failed or timed out (read as a departing instrument) only once the
// instrument has stayed on the bus for the engine's grace.
constexpr std::chrono::milliseconds PipeRowBound = 5s;
const std::chrono::milliseconds RebootRequestBound = CRebootWaits{}.LeaveGrace + 1s;

const char* NameOf(EPipeFault kind)
{
    switch (kind)
    {
    case EPipeFault::StallBulkOut:
        return "StallBulkOut";
    case EPipeFault::StallBulkIn:
        return "StallBulkIn";
    case EPipeFault::StallInterrupt:
        return "StallInterrupt";
    case EPipeFault::WriteError:
        return "WriteError";
    case EPipeFault::WriteNeverCompletes:
        return "WriteNeverCompletes";
    case EPipeFault::ReadFailsOnce:
        return "ReadFailsOnce";
    case EPipeFault::ReadKeepsFailing:
        return "ReadKeepsFailing";
    case EPipeFault::VanishInFlight:
        return "VanishInFlight";
    }
    return "";
}

constexpr EPipeFault AllKinds[] = {EPipeFault::StallBulkOut,        EPipeFault::StallBulkIn,
                                   EPipeFault::StallInterrupt,      EPipeFault::WriteError,
                                   EPipeFault::WriteNeverCompletes, EPipeFault::ReadFailsOnce,
                                   EPipeFault::ReadKeepsFailing,    EPipeFault::VanishInFlight};

// A bulk transfer that fails is a port error with the system's text for the transfer's error: a
// failed read is the bulk pipe's read failure (port code 19), a failed write, one that does not
// complete within the write limit included, its write failure (port code 20).
constexpr int BulkReadFailed = 19;
constexpr int BulkWriteFailed = 20;
const std::string ReadStalled = "Bulk pipe read failed: Broken pipe";
const std::string WriteStalled = "Bulk pipe write failed: Broken pipe";
const std::string ProtocolError = "Bulk pipe write failed: Protocol error";
const std::string IoError = "Bulk pipe read failed: Input/output error";
const std::string Vanished = "Bulk pipe write failed: No such device";
const std::string WriteTimeout = "Bulk pipe write failed: Connection timed out";
constexpr std::chrono::milliseconds RowWriteLimit = 2 * RowTimeout;

bool LeavesOnRequest(const CRequestPhase& phase)
{
    return phase.Phase == Emulator::EPhase::RebootToUpdate;
}

// A failed transfer is told by the engine whose request it carried, which fails the update.
std::string TransferFailed(const CRequestPhase& phase, const std::string& text, int code)
{
    return PortError(phase, code, text);
}

CFaultRow Failed(const CRequestPhase& phase, EPipeFault kind, CPick pick, const std::string& failure,
                 EInstrument instrument = EInstrument::Present)
{
    return FailedRow(
        phase, std::string(pick.Prefix) + NameOf(kind), [](Emulator::CInstrumentConfig&) {}, failure,
        instrument);
}

// The interrupt pipe carries nothing the update needs; nor does a read while the instrument
// reboots, which leaves the bus without answering and comes back as a new device.
bool UpdateGetsOver(const CRequestPhase& phase, EPipeFault kind)
{
    const bool readFault = kind == EPipeFault::StallBulkIn || kind == EPipeFault::ReadFailsOnce ||
                           kind == EPipeFault::ReadKeepsFailing;
    return kind == EPipeFault::StallInterrupt || (readFault && LeavesOnRequest(phase));
}

// After a failure the engines are done with the instrument: nothing more is told when it is
// unplugged with a transfer still held, and plugged back it gets a census.
CFaultRow RowOf(const CRequestPhase& phase, EPipeFault kind, CPick pick)
{
    if (UpdateGetsOver(phase, kind))
    {
        return CompletedRow(
            std::string(pick.Prefix) + NameOf(kind), [](Emulator::CInstrumentConfig&) {}, phase.AtPlugIn);
    }
    switch (kind)
    {
    case EPipeFault::StallBulkOut:
        return Failed(phase, kind, pick, TransferFailed(phase, WriteStalled, BulkWriteFailed));
    case EPipeFault::StallBulkIn:
        return Failed(phase, kind, pick, TransferFailed(phase, ReadStalled, BulkReadFailed));
    case EPipeFault::WriteError:
        return Failed(phase, kind, pick, TransferFailed(phase, ProtocolError, BulkWriteFailed));
    case EPipeFault::ReadFailsOnce:
    case EPipeFault::ReadKeepsFailing:
        return Failed(phase, kind, pick, TransferFailed(phase, IoError, BulkReadFailed));
    case EPipeFault::WriteNeverCompletes:
    {
        // The reply timer ends the wait, except on the reboot, which expects no reply: there the
        // bound on a write does, and then the grace for a departing instrument.
        if (LeavesOnRequest(phase))
        {
            CFaultRow row = Failed(phase, kind, pick, TransferFailed(phase, WriteTimeout, BulkWriteFailed));
            row.WriteLimit = RowWriteLimit;
            return row;
        }
        return Failed(phase, kind, pick, Timeout);
    }
    case EPipeFault::VanishInFlight:
    {
        if (LeavesOnRequest(phase))
        {
            // As if it rebooted: the engine waits for it; plugged back in its OS, it is judged.
            return {.Name = std::string(pick.Prefix) + NameOf(kind),
                    .Configure = [](Emulator::CInstrumentConfig&) {},
                    .Seen = {RebootingToUpdate},
                    .State = EState::Rebooting,
                    .FirstPlugBack = {Failure("ERROR: Synth is still not in update mode after reboot.")},
                    .AtPlugIn = phase.AtPlugIn};
        }
        // The write fails before the hot-plug scan sees the instrument gone, which returns the
        // engine to Idle; plugged back, the census runs. The failure says that it has gone.
        CFaultRow row =
            Failed(phase, kind, pick, TransferFailed(phase, Vanished, BulkWriteFailed), EInstrument::Gone);
        row.State = EState::Idle;
        row.ReplyTimeout = UnplugRowTimeout;
        return row;
    }
    case EPipeFault::StallInterrupt:
        break;
    }
    return {};
}

CFaultRow PipeRow(const CRequestPhase& phase, EPipeFault kind, CPick pick)
{
    CFaultRow row = RowOf(phase, kind, pick);
    row.PipeFault = CPipeFault{kind, phase.Phase, pick.Occurrence};
    const bool failedWriteReadsAsLeaving = kind == EPipeFault::StallBulkOut ||
                                           kind == EPipeFault::WriteError ||
                                           kind == EPipeFault::WriteNeverCompletes;
    row.Within = LeavesOnRequest(phase) && failedWriteReadsAsLeaving ? RebootRequestBound : PipeRowBound;
    if (row.WriteLimit)
    {
        *row.Within += *row.WriteLimit;
    }
    return row;
}

} // namespace

std::vector<CFaultRow> PipeRows(const CRequestPhase& phase, CPick pick)
{
    std::vector<CFaultRow> rows;
    for (const EPipeFault kind : AllKinds)
    {
        rows.push_back(PipeRow(phase, kind, pick));
    }
    return rows;
}

} // namespace Frelk::Test

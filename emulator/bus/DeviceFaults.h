// What the emulated bus can make go wrong for one hosted instrument, on top of the faults the
// instrument commits itself.
#pragma once

#include "emulator/Faults.h"
#include "external/orvel/usb/platform/PlatformResult.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace Frelk::Emulator::Bus
{

// Faults of the pipes themselves, below the instrument's protocols: what a host controller, a
// cable or a hung device make of transfers. Once a fault has struck it lasts until the device
// leaves the bus (a device that comes back is a new one) or the faults are set again; a stall
// also ends when the host clears the endpoint's halt, where the host can do that.
enum class EPipeFault
{
    StallBulkOut,        // the striking bulk OUT transfer and every later one stall (EPIPE)
    StallBulkIn,         // from the strike on, every bulk IN transfer stalls
    StallInterrupt,      // from the strike on, every interrupt IN transfer stalls
    WriteError,          // the striking bulk OUT transfer fails with a protocol error (EPROTO)
    WriteNeverCompletes, // the striking bulk OUT transfer and every later one stay in flight
    ReadFailsOnce,       // the bulk IN transfer in flight at the strike fails (EIO); the rest work
    ReadKeepsFailing,    // from the strike on, every bulk IN transfer fails (EIO)
    VanishInFlight,      // the device leaves the bus with the striking bulk OUT transfer in flight
};

// A pipe fault and the bulk OUT transfer it strikes on: the Occurrence-th that carries the
// request of Phase (counted since the faults were set), or without a phase the Occurrence-th
// bulk OUT transfer. The transfer is picked by the instrument's own request selection.
struct CPipeFault
{
    EPipeFault Kind = EPipeFault::StallBulkOut;
    std::optional<EPhase> Phase;
    std::uint32_t Occurrence = 1;
};

struct CDeviceFaults
{
    // Every open of the device fails with this (HeldByOther, NoPermission, Failed, ...).
    std::optional<Orvel::USB::Platform::CResult> OpenFailure;
    // bRequest values of control transfers that stall (standard and vendor alike).
    std::vector<std::uint8_t> StallingControlRequests;
    // bRequest values of control transfers that time out, at once (hardware that stopped answering
    // would take the transfer's whole limit).
    std::vector<std::uint8_t> TimingOutControlRequests;
    // Legacy I/O control codes the driver rejects.
    std::vector<std::uint32_t> FailingIoControls;
    // The next this many listings of its class report the device as unreadable instead of its path.
    std::uint32_t ListingFailures = 0;
    // Bulk OUT transfers are accepted but never carried out: only cancelling them, closing the
    // device or unplugging it ends them (a device that stopped taking data).
    bool BulkOutNeverCompletes = false;
    // Every read of the interrupt or the bulk IN pipe fails with this as soon as it is started
    // (a pipe that keeps failing, EPIPE or EIO on hardware).
    std::optional<Orvel::USB::Platform::CResult> InterruptReadFailure;
    std::optional<Orvel::USB::Platform::CResult> BulkInReadFailure;
    // A pipe fault that strikes on a chosen transfer (see CPipeFault).
    std::optional<CPipeFault> Pipe;
};

} // namespace Frelk::Emulator::Bus

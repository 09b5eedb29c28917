// The running state of one device's pipe fault: decides, transfer by transfer, what the pipes
// do with it. Shared by the hosts that carry an instrument's transfers (the emulated bus and the
// usbfs server under umockdev), so both fail the same transfers in the same way.
//
// Thread-safe: the faults are set from a test's thread while the host's thread asks.
#pragma once

#include "emulator/FaultInjector.h"
#include "emulator/bus/DeviceFaults.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <span>

namespace Frelk::Emulator::Bus
{

enum class EOutAction
{
    Deliver, // the instrument gets the frame and the transfer completes
    Fail,    // the transfer completes with Error, the instrument gets nothing
    Hold,    // the transfer stays in flight until it is cancelled or the device leaves
    Vanish,  // as Hold, and the device leaves the bus
};

struct COutOutcome
{
    EOutAction Action = EOutAction::Deliver;
    int Error = 0; // errno, for Fail
};

class CPipeFaultState
{
public:
    // Sets the fault (none: the pipes work) and counts transfers from here on.
    void Arm(const std::optional<CPipeFault>& fault);
    // One whole bulk OUT transfer, before the instrument sees it.
    COutOutcome OnBulkOut(std::span<const std::uint8_t> frame);
    // The errno a read of endpoint fails with now, or 0 when it is served as usual.
    int ReadError(std::uint8_t endpoint);
    // The device has left the bus: a fault that struck is over.
    void OnDetached();
    // The host cleared the endpoint's halt: a stall of that endpoint that struck is over.
    void OnHaltCleared(std::uint8_t endpoint);

private:
    bool StrikesOn(std::span<const std::uint8_t> frame); // under m_lock

    std::mutex m_lock;
    // Guarded by m_lock.
    std::optional<CPipeFault> m_fault;
    CFaultPlan m_selection; // picks the striking transfer as the instrument picks a phase's request
    CFaultInjector m_selector;
    bool m_struck = false;
    bool m_readFailurePending = false;
};

} // namespace Frelk::Emulator::Bus

/*
 * Arm stores a fault and restarts the counting. Each bulk OUT transfer then passes through
 * StrikesOn, which feeds the frame to the fault injector until it picks one; after that, m_struck
 * holds until a detach, a matching halt clear or the next Arm ends it. OnBulkOut and ReadError
 * turn a struck fault into an action or an errno according to its kind and the endpoint. Only bulk
 * OUT transfers advance the selection, so read faults also strike on an OUT transfer.
 */
#include "emulator/bus/PipeFaults.h"

#include "emulator/UsbRequests.h"

#include <cerrno>

namespace Frelk::Emulator::Bus
{

void CPipeFaultState::Arm(const std::optional<CPipeFault>& fault)
{
    std::lock_guard lock(m_lock);
    m_fault = fault;
    // A fault with a phase is picked by phase and occurrence. A fault without one passes
    // Occurrence to the plan as a frame count.
    m_selection = {};
    if (fault && fault->Phase)
    {
        m_selection.UnplugAtPhase = fault->Phase;
        m_selection.UnplugAtOccurrence = fault->Occurrence;
    }
    else if (fault)
    {
        m_selection.UnplugAfterFrames = fault->Occurrence;
    }
    // A fresh selector restarts counting from this call, and any earlier strike is forgotten.
    m_selector = {};
    m_struck = false;
    m_readFailurePending = false;
}

bool CPipeFaultState::StrikesOn(std::span<const std::uint8_t> frame)
{
    // Once struck, the selector is no longer consulted, so a fault strikes at most once per Arm.
    if (!m_fault || m_struck)
    {
        return false;
    }
    const CFrameFaults picked = m_selector.OnFrame(m_selection, frame);
    // Either kind of unplug pick counts as the strike; the plan's unplug fields serve only to
    // choose the transfer.
    m_struck = picked.UnplugNow || picked.UnplugAfterReply;
    // Only ReadFailsOnce sets up a single failed bulk IN read, which ReadError consumes.
    m_readFailurePending = m_struck && m_fault->Kind == EPipeFault::ReadFailsOnce;
    return m_struck;
}

COutOutcome CPipeFaultState::OnBulkOut(std::span<const std::uint8_t> frame)
{
    std::lock_guard lock(m_lock);
    // strikesNow is true only for the striking transfer; later transfers see m_struck alone.
    const bool strikesNow = StrikesOn(frame);
    if (!m_struck)
    {
        return {};
    }
    switch (m_fault->Kind)
    {
    case EPipeFault::StallBulkOut:
        return {EOutAction::Fail, EPIPE};
    case EPipeFault::WriteError:
        // WriteError fails only the striking transfer and later ones are delivered, while
        // StallBulkOut fails every write until the halt is cleared.
        return strikesNow ? COutOutcome{EOutAction::Fail, EPROTO} : COutOutcome{};
    case EPipeFault::WriteNeverCompletes:
        return {EOutAction::Hold};
    case EPipeFault::VanishInFlight:
        // The striking transfer takes the device off the bus; any transfer after it is held.
        return {strikesNow ? EOutAction::Vanish : EOutAction::Hold};
    default:
        return {};
    }
}

int CPipeFaultState::ReadError(std::uint8_t endpoint)
{
    std::lock_guard lock(m_lock);
    if (!m_struck)
    {
        return 0;
    }
    const bool bulkIn = endpoint == Usb::BulkInEndpoint;
    switch (m_fault->Kind)
    {
    case EPipeFault::StallBulkIn:
        return bulkIn ? EPIPE : 0;
    case EPipeFault::StallInterrupt:
        return endpoint == Usb::InterruptInEndpoint ? EPIPE : 0;
    case EPipeFault::ReadKeepsFailing:
        return bulkIn ? EIO : 0;
    case EPipeFault::ReadFailsOnce:
        // Cleared on first use, so every later bulk IN read is served as usual.
        if (bulkIn && m_readFailurePending)
        {
            m_readFailurePending = false;
            return EIO;
        }
        return 0;
    default:
        return 0;
    }
}

void CPipeFaultState::OnDetached()
{
    std::lock_guard lock(m_lock);
    // A fault that has not yet struck survives the detach and can still strike afterwards.
    if (m_struck)
    {
        m_fault.reset();
        m_struck = false;
        m_readFailurePending = false;
    }
}

void CPipeFaultState::OnHaltCleared(std::uint8_t endpoint)
{
    std::lock_guard lock(m_lock);
    if (!m_struck)
    {
        return;
    }
    // A fault ends here only if it is a stall and the cleared endpoint is the stalled one; a clear
    // on another endpoint leaves it struck.
    const bool stallEnds =
        (m_fault->Kind == EPipeFault::StallBulkOut && endpoint == Usb::BulkOutEndpoint) ||
        (m_fault->Kind == EPipeFault::StallBulkIn && endpoint == Usb::BulkInEndpoint) ||
        (m_fault->Kind == EPipeFault::StallInterrupt && endpoint == Usb::InterruptInEndpoint);
    if (stallEnds)
    {
        m_fault.reset();
        m_struck = false;
    }
}

} // namespace Frelk::Emulator::Bus

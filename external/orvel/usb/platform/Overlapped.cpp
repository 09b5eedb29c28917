/*
 * A mutex guards the record and a condition variable wakes its waiters. Begin marks a transfer in
 * flight and clears the previous result. Complete stores the result, clears the flag, wakes
 * GetResult and WaitFor, then sets the event. Abandon only clears the flag.
 */
#include "external/orvel/usb/platform/Overlapped.h"

#include "external/orvel/usb/platform/SyncEvent.h"

namespace Orvel::USB::Platform
{

void COverlapped::SetEvent(CSyncEvent* event)
{
    std::lock_guard lock(m_lock);
    m_event = event;
}

void COverlapped::Clear()
{
    std::lock_guard lock(m_lock);
    m_result = {};
}

CTransferResult COverlapped::GetResult(bool wait) const
{
    std::unique_lock lock(m_lock);
    if (wait)
    {
        m_completed.wait(lock, [this] { return !m_inFlight; });
    }
    else if (m_inFlight)
    {
        // The count is 0 and the error is the number Begin was given.
        return {{EStatus::Pending, m_pendingSystemError}, 0};
    }
    return m_result;
}

bool COverlapped::IsInFlight() const
{
    std::lock_guard lock(m_lock);
    return m_inFlight;
}

bool COverlapped::WaitFor(std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_lock);
    return m_completed.wait_for(lock, timeout, [this] { return !m_inFlight; });
}

bool COverlapped::Begin(int pendingSystemError)
{
    std::lock_guard lock(m_lock);
    if (m_inFlight)
    {
        return false;
    }
    m_inFlight = true;
    m_pendingSystemError = pendingSystemError;
    // Cleared so a waiter never reads the previous transfer's result for this one.
    m_result = {};
    return true;
}

void COverlapped::Abandon()
{
    std::lock_guard lock(m_lock);
    m_inFlight = false;
}

void COverlapped::Complete(const CTransferResult& result)
{
    CSyncEvent* event = nullptr;
    {
        std::lock_guard lock(m_lock);
        m_result = result;
        m_inFlight = false;
        // Read under the lock, but set after it is released, so CSyncEvent's lock is never taken
        // while m_lock is held.
        event = m_event;
        // Notified under the lock: a waiter that then destroys the record cannot do so before
        // this call is done with it.
        m_completed.notify_all();
    }
    if (event != nullptr)
    {
        event->Set();
    }
}

} // namespace Orvel::USB::Platform

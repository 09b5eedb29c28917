/*
 * A FIFO guarded by a mutex. Post appends and wakes one waiter, Get waits for an entry, a time-out
 * or closure, and Close empties the queue and wakes every waiter.
 */
#include "external/orvel/usb/platform/CompletionQueue.h"

namespace Orvel::USB::Platform
{

bool CCompletionQueue::Post(std::uintptr_t key, COverlapped* record)
{
    std::lock_guard lock(m_lock);
    if (m_closed)
    {
        return false;
    }
    m_entries.push_back({EWait::Completion, key, record});
    m_changed.notify_one();
    return true;
}

CCompletionQueue::CEntry CCompletionQueue::Get(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_lock);
    const auto ready = [this] { return m_closed || !m_entries.empty(); };
    // max() waits with no time-out at all.
    if (timeout == std::chrono::milliseconds::max())
    {
        m_changed.wait(lock, ready);
    }
    else if (!m_changed.wait_for(lock, timeout, ready))
    {
        // On time-out the result is a default entry: TimedOut, key 0, no record.
        return {};
    }
    if (m_closed)
    {
        return {EWait::Closed, 0, nullptr};
    }
    CEntry entry = m_entries.front();
    m_entries.pop_front();
    return entry;
}

void CCompletionQueue::Close()
{
    std::lock_guard lock(m_lock);
    m_closed = true;
    m_entries.clear();
    m_changed.notify_all();
}

} // namespace Orvel::USB::Platform

/*
 * Each event lists the waits blocked on it. WaitForAny builds one CEventWaiter on its stack,
 * registers it with every event through CEventWaitScope, and sleeps on it. Set marks the event and
 * wakes every registered waiter. The woken wait unregisters from all events and looks again,
 * because only TakeOrRegister clears an auto-reset event. So the wait that takes it wins, and a
 * woken wait that loses loops round and registers again.
 */
#include "external/orvel/usb/platform/SyncEvent.h"

#include <algorithm>

namespace Orvel::USB::Platform
{

// One blocked WaitForAny: registered with every event it waits for, woken by whichever is set.
class CEventWaiter
{
public:
    void Wake()
    {
        std::lock_guard lock(m_lock);
        m_woken = true;
        m_wake.notify_one();
    }

    // False when the deadline passed without a wake-up.
    bool Sleep(std::chrono::steady_clock::time_point deadline)
    {
        std::unique_lock lock(m_lock);
        // Infinite maps to time_point::max in DeadlineAfter, which here means waiting with no
        // deadline at all.
        if (deadline == std::chrono::steady_clock::time_point::max())
        {
            m_wake.wait(lock, [this] { return m_woken; });
        }
        else
        {
            m_wake.wait_until(lock, deadline, [this] { return m_woken; });
        }
        const bool woken = m_woken;
        // Cleared so the next round of WaitForAny sleeps again unless another Set wakes it.
        m_woken = false;
        return woken;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_wake;
    // Guarded by m_lock.
    bool m_woken = false;
};

CSyncEvent::CSyncEvent(EReset reset, bool initiallySet) : m_reset(reset), m_set(initiallySet) {}

CSyncEvent::~CSyncEvent() = default;

void CSyncEvent::Set()
{
    std::lock_guard lock(m_lock);
    m_set = true;
    for (CEventWaiter* waiter : m_waiters)
    {
        waiter->Wake();
    }
}

void CSyncEvent::Reset()
{
    std::lock_guard lock(m_lock);
    m_set = false;
}

bool CSyncEvent::IsSet() const
{
    std::lock_guard lock(m_lock);
    return m_set;
}

bool CSyncEvent::Wait(std::chrono::milliseconds timeout)
{
    // With one event, index 0 means it was set and WaitTimedOut means it was not.
    return WaitForAny({this}, timeout) == 0;
}

bool CSyncEvent::TakeOrRegister(CEventWaiter* waiter)
{
    std::lock_guard lock(m_lock);
    if (m_set)
    {
        // A manual event stays set for every waiter; an auto event is cleared by this take, so
        // only one wait returns for it.
        m_set = m_reset == EReset::Manual;
        return true;
    }
    if (waiter != nullptr)
    {
        m_waiters.push_back(waiter);
    }
    return false;
}

void CSyncEvent::Unregister(CEventWaiter* waiter)
{
    std::lock_guard lock(m_lock);
    m_waiters.erase(std::remove(m_waiters.begin(), m_waiters.end(), waiter), m_waiters.end());
}

namespace
{
std::chrono::steady_clock::time_point DeadlineAfter(std::chrono::milliseconds timeout)
{
    const auto now = std::chrono::steady_clock::now();
    // Adding a time-out larger than what remains before time_point::max would overflow; Infinite
    // (milliseconds::max) always lands here.
    if (timeout >= std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::steady_clock::time_point::max() - now))
    {
        return std::chrono::steady_clock::time_point::max();
    }
    return now + timeout;
}

} // namespace

// The registrations of one WaitForAny with the events it waits for.
class CEventWaitScope
{
public:
    CEventWaitScope(std::span<CSyncEvent* const> events, CEventWaiter* waiter)
        : m_events(events), m_waiter(waiter)
    {
    }
    CEventWaitScope(const CEventWaitScope&) = delete;
    CEventWaitScope& operator=(const CEventWaitScope&) = delete;
    ~CEventWaitScope() { UnregisterAll(); }

    // The first set event in index order (taken), or WaitTimedOut with the waiter registered with
    // every event (none without a waiter).
    int TakeOrRegisterAll()
    {
        for (std::size_t i = 0; i < m_events.size(); ++i)
        {
            if (m_events[i]->TakeOrRegister(m_waiter))
            {
                return static_cast<int>(i);
            }
            // After event i, the first i+1 events hold the waiter. Without a waiter this stays 0,
            // so the destructor unregisters nothing. If event 2 is taken, events 0 and 1 are
            // unregistered by the destructor.
            m_registered = m_waiter != nullptr ? i + 1 : 0;
        }
        return WaitTimedOut;
    }

    void UnregisterAll()
    {
        for (std::size_t i = 0; i < m_registered; ++i)
        {
            m_events[i]->Unregister(m_waiter);
        }
        m_registered = 0;
    }

private:
    std::span<CSyncEvent* const> m_events;
    CEventWaiter* m_waiter;
    // The first m_registered events hold m_waiter.
    std::size_t m_registered = 0;
};

int WaitForAny(std::span<CSyncEvent* const> events, std::chrono::milliseconds timeout)
{
    const auto deadline = DeadlineAfter(timeout);
    CEventWaiter waiter;
    CEventWaitScope scope(events, &waiter);
    for (;;)
    {
        const int index = scope.TakeOrRegisterAll();
        if (index != WaitTimedOut)
        {
            return index;
        }
        const bool woken = waiter.Sleep(deadline);
        // Unregistered before looking again, since TakeOrRegisterAll pushes the waiter anew and
        // must not list it twice on one event.
        scope.UnregisterAll();
        if (!woken)
        {
            // One last look: a Set may have raced with the time-out.
            return CEventWaitScope(events, nullptr).TakeOrRegisterAll();
        }
    }
}

int WaitForAny(std::initializer_list<CSyncEvent*> events, std::chrono::milliseconds timeout)
{
    // An initializer_list's elements are contiguous, so a span can view them directly.
    return WaitForAny(std::span<CSyncEvent* const>(events.begin(), events.size()), timeout);
}

} // namespace Orvel::USB::Platform

// Wake-up objects of the transport's worker threads: an event that is set and reset by hand or
// resets itself when a waiter takes it, and a wait for the first of several such events.
#pragma once

#include <chrono>
#include <condition_variable>
#include <initializer_list>
#include <mutex>
#include <span>
#include <vector>

namespace Orvel::USB::Platform
{

class CEventWaiter;
class CEventWaitScope;

class CSyncEvent
{
public:
    enum class EReset
    {
        // Stays set until Reset; every waiter sees it.
        Manual,
        // The one wait that returns for it clears it again.
        Auto,
    };

    explicit CSyncEvent(EReset reset, bool initiallySet = false);
    CSyncEvent(const CSyncEvent&) = delete;
    CSyncEvent& operator=(const CSyncEvent&) = delete;
    // No thread may be waiting on the event when it is destroyed.
    ~CSyncEvent();

    // Any thread; never blocks beyond the event's own short lock.
    void Set();
    void Reset();
    bool IsSet() const;

    // Blocks the calling thread until the event is set or the time-out passes; true when set.
    bool Wait(std::chrono::milliseconds timeout = Infinite);

    static constexpr std::chrono::milliseconds Infinite = std::chrono::milliseconds::max();

private:
    friend class CEventWaitScope;

    // Under m_lock: takes the signal if set (clearing an auto-reset event), else registers waiter.
    bool TakeOrRegister(CEventWaiter* waiter);
    void Unregister(CEventWaiter* waiter);

    const EReset m_reset;
    mutable std::mutex m_lock;
    // Guarded by m_lock.
    bool m_set;
    // Guarded by m_lock: the waits currently blocked on this event. Lock order: m_lock, then a waiter's lock.
    std::vector<CEventWaiter*> m_waiters;
};

constexpr int WaitTimedOut = -1;

// Blocks until one of the events is set and returns its index, or WaitTimedOut. When several are
// set the lowest index wins; an auto-reset event that is returned has been cleared. Any thread.
int WaitForAny(std::span<CSyncEvent* const> events, std::chrono::milliseconds timeout = CSyncEvent::Infinite);
int WaitForAny(std::initializer_list<CSyncEvent*> events,
               std::chrono::milliseconds timeout = CSyncEvent::Infinite);

} // namespace Orvel::USB::Platform

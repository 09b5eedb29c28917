// One queue that the completions of every attached legacy device are posted to, each as the
// device's key and the transfer's record, drained by one completion thread in posting order.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

namespace Orvel::USB::Platform
{

class COverlapped;

class CCompletionQueue
{
public:
    enum class EWait
    {
        Completion,
        TimedOut,
        // Close was called: the completion thread should end.
        Closed,
    };

    struct CEntry
    {
        EWait Outcome = EWait::TimedOut;
        std::uintptr_t Key = 0;
        // None for a bare wake-up posted with no record.
        COverlapped* Record = nullptr;
    };

    CCompletionQueue() = default;
    CCompletionQueue(const CCompletionQueue&) = delete;
    CCompletionQueue& operator=(const CCompletionQueue&) = delete;

    // Any thread, never blocks. False (and nothing queued) once the queue is closed.
    bool Post(std::uintptr_t key, COverlapped* record);

    // Blocks until an entry is there, the time-out passes or the queue is closed; entries come
    // out in posting order. Closing wins over entries still queued.
    CEntry Get(std::chrono::milliseconds timeout = std::chrono::milliseconds::max());

    // Any thread: wakes every Get, which from now on returns Closed at once.
    void Close();

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    // Both guarded by m_lock.
    std::deque<CEntry> m_entries;
    bool m_closed = false;
};

} // namespace Orvel::USB::Platform

// The record of one asynchronous transfer. The transport starts a transfer with a record; the
// backend completes it later on a platform thread, never on the starting caller's stack. The
// record then holds the byte count and result, its event (if any) has been set, and for a legacy
// device attached to a completion queue the pair (key, record) has been posted there.
#pragma once

#include "external/orvel/usb/platform/PlatformResult.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace Orvel::USB::Platform
{

class CSyncEvent;

class COverlapped
{
public:
    COverlapped() = default;
    COverlapped(const COverlapped&) = delete;
    COverlapped& operator=(const COverlapped&) = delete;

    // Transport side, only while the record is not in flight: the event set on completion
    // (none by default) and clearing the last result.
    void SetEvent(CSyncEvent* event);
    void Clear();

    // Any thread. With wait, blocks until the transfer has completed; without, a transfer still
    // in flight reads {Pending, the backend's "not yet complete" number} (EINPROGRESS unless the
    // backend began it with another). A record that never started reads {Ok, 0 bytes}.
    CTransferResult GetResult(bool wait) const;
    bool IsInFlight() const;
    // Any thread: blocks until the transfer has completed (true) or the time-out has passed.
    bool WaitFor(std::chrono::milliseconds timeout) const;

    // Backend side. Begin fails (false) when the record is already in flight; pendingSystemError is
    // what GetResult without wait reports meanwhile. Complete is called
    // exactly once per begun transfer; it stores the result, wakes GetResult and then sets the
    // event. The backend touches the record no more after Complete.
    bool Begin(int pendingSystemError = EINPROGRESS);
    void Abandon();
    void Complete(const CTransferResult& result);

private:
    mutable std::mutex m_lock;
    mutable std::condition_variable m_completed;
    // All guarded by m_lock.
    bool m_inFlight = false;
    CTransferResult m_result;
    int m_pendingSystemError = EINPROGRESS;
    CSyncEvent* m_event = nullptr;
};

} // namespace Orvel::USB::Platform

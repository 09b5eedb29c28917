// The overlapped requests of one open device, each with the transport's record it completes.
// A request starts on any thread; when the system (or the driver) signals its event, the watcher
// thread fetches its result, completes the record (setting the record's event), runs the
// device's after-completion step (posting to a completion queue) and wakes whoever waits for the
// device's requests to end.
#pragma once

#include "external/orvel/usb/platform/Overlapped.h"
#include "external/orvel/usb/platform/windows/HandleWatcher.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <windows.h>

namespace Orvel::USB::Platform::Windows
{

class COverlappedRequests
{
public:
    // Starts the system operation with the request's OVERLAPPED; returns as ReadFile does.
    using Issue = std::function<BOOL(OVERLAPPED&)>;
    // Watcher thread: the outcome of a request whose event is set.
    using ResultOf = std::function<CTransferResult(OVERLAPPED&)>;
    // Watcher thread: after the record has completed.
    using AfterCompletion = std::function<void(COverlapped&)>;

    explicit COverlappedRequests(ResultOf resultOf);
    COverlappedRequests(const COverlappedRequests&) = delete;
    COverlappedRequests& operator=(const COverlappedRequests&) = delete;
    // The owner has ended every request first (WaitFor after aborting them).
    ~COverlappedRequests();

    // Does not block beyond issuing. A request that could not start leaves the record as it was.
    // Pipe groups requests for WaitFor (0 where the device has no pipes).
    CResult Start(std::uint8_t pipe, COverlapped& record, const Issue& issue);

    // Blocks until every request of the pipe (of the device when none) that was in flight when it
    // was called has completed and its completion step has run. Any thread but the watcher's.
    void WaitFor(std::optional<std::uint8_t> pipe);

    // From now on every completion also runs step. Set once, before transfers start.
    void SetAfterCompletion(AfterCompletion step);

private:
    struct CRequest
    {
        OVERLAPPED Overlapped{};
        COverlapped* Record = nullptr;
        std::uint8_t Pipe = 0;
        std::uint64_t Id = 0;
    };

    void Complete(std::list<CRequest>::iterator request);
    void Remove(std::list<CRequest>::iterator request);
    bool HasRequestUpTo(std::optional<std::uint8_t> pipe, std::uint64_t lastId) const;

    const ResultOf m_resultOf;
    mutable std::mutex m_lock;
    std::condition_variable m_finished;
    // Guarded by m_lock; a list, so that a request's OVERLAPPED never moves.
    std::list<CRequest> m_requests;
    std::uint64_t m_nextId = 1;
    AfterCompletion m_afterCompletion;
    // Last, so that its thread ends before anything it completes with goes.
    CHandleWatcher m_watcher;
};

} // namespace Orvel::USB::Platform::Windows

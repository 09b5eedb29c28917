/*
 * Each request gets its own manual-reset event, an entry in m_requests and a one-time watch on
 * m_watcher. When the event is set, the watcher thread calls Complete, which fills the record,
 * runs the after-completion step and removes the entry. WaitFor blocks on m_finished until no
 * entry older than its call remains.
 */
#include "external/orvel/usb/platform/windows/OverlappedRequests.h"

#include "external/orvel/usb/platform/windows/Win32Result.h"

#include <algorithm>

namespace Orvel::USB::Platform::Windows
{

COverlappedRequests::COverlappedRequests(ResultOf resultOf) : m_resultOf(std::move(resultOf)) {}

COverlappedRequests::~COverlappedRequests()
{
    WaitFor(std::nullopt);
}

CResult COverlappedRequests::Start(std::uint8_t pipe, COverlapped& record, const Issue& issue)
{
    // What a transfer in flight reads as, the same as GetOverlappedResult without waiting.
    if (!record.Begin(ERROR_IO_INCOMPLETE))
    {
        // Begin refusing means the record cannot start another transfer now, and nothing has been
        // created yet.
        return ResultOfWin32(ERROR_BUSY);
    }
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (event == nullptr)
    {
        const CResult failed = LastWin32Result();
        record.Abandon();
        return failed;
    }
    std::list<CRequest>::iterator request;
    {
        std::lock_guard lock(m_lock);
        request = m_requests.emplace(m_requests.end());
        request->Overlapped.hEvent = event;
        request->Record = &record;
        request->Pipe = pipe;
        request->Id = m_nextId++;
    }
    // Watched before issuing, so a failing Watch leaves no operation in flight that nobody would
    // complete.
    if (!m_watcher.Watch(
            event, [this, request] { Complete(request); }, true))
    {
        Remove(request);
        record.Abandon();
        return ResultOfWin32(ERROR_TOO_MANY_CMDS);
    }
    if (!issue(request->Overlapped))
    {
        const DWORD error = GetLastError();
        if (error != ERROR_IO_PENDING)
        {
            // Forget comes before Remove, so the watcher neither waits on the closed event nor
            // calls Complete on the erased entry.
            m_watcher.Forget(event);
            Remove(request);
            record.Abandon();
            return ResultOfWin32(error);
        }
    }
    return {};
}

// Watcher thread.
void COverlappedRequests::Complete(std::list<CRequest>::iterator request)
{
    const CTransferResult result = m_resultOf(request->Overlapped);
    COverlapped& record = *request->Record;
    record.Complete(result);
    AfterCompletion step;
    {
        std::lock_guard lock(m_lock);
        // Copied under the lock and run outside it, so the step does not run under m_lock.
        step = m_afterCompletion;
    }
    if (step)
    {
        step(record);
    }
    // Comes last, so WaitFor returns only after the step has run.
    Remove(request);
}

void COverlappedRequests::Remove(std::list<CRequest>::iterator request)
{
    {
        std::lock_guard lock(m_lock);
        CloseHandle(request->Overlapped.hEvent);
        m_requests.erase(request);
    }
    m_finished.notify_all();
}

void COverlappedRequests::WaitFor(std::optional<std::uint8_t> pipe)
{
    std::unique_lock lock(m_lock);
    // Requests started after this call have higher IDs and are not waited for. With IDs 1 to 3 in
    // flight, lastId is 3, and a request 4 started meanwhile does not delay the return.
    const std::uint64_t lastId = m_nextId - 1;
    m_finished.wait(lock, [&] { return !HasRequestUpTo(pipe, lastId); });
}

void COverlappedRequests::SetAfterCompletion(AfterCompletion step)
{
    std::lock_guard lock(m_lock);
    m_afterCompletion = std::move(step);
}

bool COverlappedRequests::HasRequestUpTo(std::optional<std::uint8_t> pipe, std::uint64_t lastId) const
{
    return std::any_of(m_requests.begin(), m_requests.end(),
                       [&](const CRequest& request)
                       { return request.Id <= lastId && (!pipe || request.Pipe == *pipe); });
}

} // namespace Orvel::USB::Platform::Windows

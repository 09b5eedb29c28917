/*
 * Runs one thread that blocks on the wake-up event plus every watched handle and calls the action
 * of whichever handle is signalled. Watch, Forget and the destructor change shared state under
 * m_lock and set the wake-up event so that the thread rebuilds its wait list. m_generation counts
 * such changes, and m_waitGeneration records the one the current wait reflects.
 */
#include "external/orvel/usb/platform/windows/HandleWatcher.h"

#include <algorithm>
#include <windows.h>

namespace Orvel::USB::Platform::Windows
{

namespace
{

// MAXIMUM_WAIT_OBJECTS is 64, and each wait gives one of those slots to m_wake.
constexpr std::size_t MaximumWatched = MAXIMUM_WAIT_OBJECTS - 1;

} // namespace

CHandleWatcher::CHandleWatcher() : m_wake(CreateEventW(nullptr, FALSE, FALSE, nullptr))
{
    m_thread = std::thread([this] { Run(); });
}

CHandleWatcher::~CHandleWatcher()
{
    {
        std::lock_guard lock(m_lock);
        m_stopping = true;
    }
    SetEvent(m_wake);
    m_thread.join();
    CloseHandle(m_wake);
}

bool CHandleWatcher::Watch(Handle handle, std::function<void()> action, bool once)
{
    {
        std::lock_guard lock(m_lock);
        if (m_entries.size() >= MaximumWatched)
        {
            return false;
        }
        m_entries.push_back({handle, std::move(action), once});
        ++m_generation;
    }
    SetEvent(m_wake);
    return true;
}

void CHandleWatcher::Forget(Handle handle)
{
    std::unique_lock lock(m_lock);
    std::erase_if(m_entries, [&](const CEntry& entry) { return entry.Watched == handle; });
    const std::uint64_t generation = ++m_generation;
    SetEvent(m_wake);
    // Example: the thread waits with generation 4 and this call makes it 5, so the call returns
    // once WaitList has run again and m_running is not this handle.
    m_changed.wait(lock,
                   [&] { return m_stopping || (m_waitGeneration >= generation && m_running != handle); });
}

// Watcher thread.
void CHandleWatcher::Run()
{
    for (;;)
    {
        std::vector<Handle> handles;
        {
            std::lock_guard lock(m_lock);
            if (m_stopping)
            {
                m_changed.notify_all();
                return;
            }
            handles = WaitList();
        }
        // Outside the lock, this wakes Forget callers so they check the new m_waitGeneration.
        m_changed.notify_all();
        const DWORD signalled =
            WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), FALSE, INFINITE);
        // Index 0 is the wake-up event, which only rebuilds the list; WAIT_FAILED and other codes
        // fall outside the range and are skipped.
        const DWORD index = signalled - WAIT_OBJECT_0;
        if (index > 0 && index < handles.size())
        {
            RunActionOf(handles[index]);
        }
    }
}

std::vector<CHandleWatcher::Handle> CHandleWatcher::WaitList()
{
    std::vector<Handle> handles{m_wake};
    for (const CEntry& entry : m_entries)
    {
        handles.push_back(entry.Watched);
    }
    m_waitGeneration = m_generation;
    return handles;
}

// Watcher thread. A handle forgotten while the thread waited is passed over.
void CHandleWatcher::RunActionOf(Handle signalled)
{
    std::function<void()> action;
    {
        std::lock_guard lock(m_lock);
        auto entry = std::find_if(m_entries.begin(), m_entries.end(),
                                  [&](const CEntry& candidate) { return candidate.Watched == signalled; });
        if (entry == m_entries.end())
        {
            return;
        }
        action = entry->Action;
        if (entry->Once)
        {
            m_entries.erase(entry);
            ++m_generation;
        }
        // Set under the lock that found the entry, so a Forget that races with this waits for the
        // action to end.
        m_running = signalled;
    }
    action();
    {
        std::lock_guard lock(m_lock);
        m_running = nullptr;
    }
    m_changed.notify_all();
}

} // namespace Orvel::USB::Platform::Windows

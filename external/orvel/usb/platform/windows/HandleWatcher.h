// One backend thread that waits for Windows handles (events) to be signalled and runs each
// handle's action on that thread, one action at a time. Transfers complete their records there,
// never on the stack of the caller that started them.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace Orvel::USB::Platform::Windows
{

class CHandleWatcher
{
public:
    using Handle = void*;

    CHandleWatcher();
    CHandleWatcher(const CHandleWatcher&) = delete;
    CHandleWatcher& operator=(const CHandleWatcher&) = delete;
    // Ends the thread; actions still watched never run.
    ~CHandleWatcher();

    // Any thread. The action runs on the watcher thread whenever the handle is signalled; with once
    // the handle is forgotten before its action runs. False when the watcher is full (a wait takes
    // at most 63 handles besides its own).
    bool Watch(Handle handle, std::function<void()> action, bool once);

    // Any thread but the watcher's own. When it returns the thread no longer waits on the handle
    // (it may be closed) and its action is neither running nor will start.
    void Forget(Handle handle);

private:
    struct CEntry
    {
        Handle Watched = nullptr;
        std::function<void()> Action;
        bool Once = false;
    };

    void Run();
    // Under m_lock: the handles of the next wait, the wake-up event first.
    std::vector<Handle> WaitList();
    void RunActionOf(Handle signalled);

    Handle m_wake;
    std::mutex m_lock;
    std::condition_variable m_changed;
    // Guarded by m_lock.
    std::vector<CEntry> m_entries;
    std::uint64_t m_generation = 0;     // grows with every change of m_entries
    std::uint64_t m_waitGeneration = 0; // the generation the thread waits with
    Handle m_running = nullptr;         // the handle whose action runs now
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace Orvel::USB::Platform::Windows

// Suspend and resume on Linux: systemd-logind announces both with its PrepareForSleep(bool)
// signal on the system bus. The watcher listens on a thread of its own and reports each signal;
// without a system bus or logind it quietly reports nothing.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GMainContext GMainContext;
typedef struct _GMainLoop GMainLoop;
typedef struct _GVariant GVariant;

namespace Orvel::USB::Platform
{

class CLogindSleepWatcher
{
public:
    // Called on the watcher's thread: true before the system sleeps, false after it woke up.
    using SleepCallback = std::function<void(bool goingToSleep)>;

    // Watches the system bus, or the bus at busAddress (a D-Bus address, for tests).
    explicit CLogindSleepWatcher(SleepCallback callback, std::string busAddress = {});
    CLogindSleepWatcher(const CLogindSleepWatcher&) = delete;
    CLogindSleepWatcher& operator=(const CLogindSleepWatcher&) = delete;
    // Unsubscribes and joins the thread; no callback runs after it returns.
    ~CLogindSleepWatcher();

    // Blocks until the watcher has subscribed to the signal (true) or found no bus (false), at
    // most timeout. Any thread.
    bool WaitUntilWatching(std::chrono::milliseconds timeout);

private:
    enum class EState
    {
        Starting,
        Watching,
        NoBus,
    };

    void Run();
    void SetState(EState state);
    // A GDBusSignalCallback.
    static void OnSignal(GDBusConnection* connection, const char* sender, const char* path,
                         const char* interface, const char* signal, GVariant* parameters, void* self);

    const SleepCallback m_callback;
    const std::string m_busAddress;
    GMainContext* m_context;
    GMainLoop* m_loop;
    std::mutex m_lock;
    std::condition_variable m_stateChanged;
    EState m_state = EState::Starting; // guarded by m_lock
    std::thread m_thread;              // last: starts once everything above exists
};

} // namespace Orvel::USB::Platform

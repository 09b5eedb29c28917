// Suspend and resume on Linux: systemd-logind announces both with its PrepareForSleep(bool)
// signal on the system bus. The watcher listens on a thread of its own and reports each signal;
// without a system bus or logind it quietly reports nothing.
//
// While devices are open the watcher holds a logind delay inhibitor for sleep, so that logind
// waits (up to its InhibitDelayMaxSec) until the devices have been closed for sleep before the
// machine sleeps. Every call to logind has a time limit; when logind does not give the inhibitor
// the watcher says so once on standard error and goes on without it.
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

    static constexpr std::chrono::milliseconds CallLimit{1500};

    // Watches the system bus, or the bus at busAddress (a D-Bus address, for tests).
    explicit CLogindSleepWatcher(SleepCallback callback, std::string busAddress = {},
                                 std::chrono::milliseconds callLimit = CallLimit);
    CLogindSleepWatcher(const CLogindSleepWatcher&) = delete;
    CLogindSleepWatcher& operator=(const CLogindSleepWatcher&) = delete;
    // Unsubscribes and joins the thread; no callback runs after it returns.
    ~CLogindSleepWatcher();

    // Blocks until the watcher has subscribed to the signal (true) or found no bus (false), at
    // most timeout. Any thread.
    bool WaitUntilWatching(std::chrono::milliseconds timeout);

    // Any thread: whether sleep should wait for the devices (true while any is open). Taking and
    // releasing the inhibitor happen on the watcher's thread; after a wake-up it is taken again
    // if still wanted.
    void SetSleepDelay(bool wanted);
    // Any thread: the inhibitor is held now.
    bool HoldsSleepDelay() const;

private:
    enum class EState
    {
        Starting,
        Watching,
        NoBus,
    };

    void Run();
    void SetState(EState state);
    // Watcher thread.
    void UpdateSleepDelay();
    void TakeSleepDelay();
    void ReleaseSleepDelay();
    static int OnSleepDelayChange(void* self);
    // A GDBusSignalCallback.
    static void OnSignal(GDBusConnection* connection, const char* sender, const char* path,
                         const char* interface, const char* signal, GVariant* parameters, void* self);

    const SleepCallback m_callback;
    const std::string m_busAddress;
    const std::chrono::milliseconds m_callLimit;
    GMainContext* m_context;
    GMainLoop* m_loop;
    mutable std::mutex m_lock;
    std::condition_variable m_stateChanged;
    EState m_state = EState::Starting; // guarded by m_lock
    bool m_delayWanted = false;        // guarded by m_lock
    int m_delayFd = -1;                // guarded by m_lock; written on the watcher thread only
    // Watcher thread only.
    GDBusConnection* m_connection = nullptr;
    bool m_toldNoDelay = false;
    std::thread m_thread; // last: starts once everything above exists
};

} // namespace Orvel::USB::Platform

// Suspend and resume on Linux: systemd-logind announces both with its PrepareForSleep(bool)
// signal on the system bus. The watcher listens on a thread of its own (CLogindBus) and reports
// each signal; without a system bus or logind, or with a bus that does not answer, it quietly
// reports nothing. Nothing here ever waits for the bus: connecting and every call run on that
// thread with a time limit, and the destructor returns within a bound whatever the bus does.
//
// While devices are open the watcher holds a logind delay inhibitor for sleep, so that logind
// waits (up to its InhibitDelayMaxSec) until the devices have been closed for sleep before the
// machine sleeps. When logind does not give the inhibitor the watcher says so once on standard
// error and goes on without it; a logind that does not answer at all is not asked again.
#pragma once

#include "external/orvel/usb/platform/LogindBus.h"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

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
    // Unsubscribes and joins the thread within a bound; no callback runs after it returns.
    ~CLogindSleepWatcher();

    // Blocks until the watcher has subscribed to the signal (true) or found no bus that answers
    // (false), at most timeout. Any thread.
    bool WaitUntilWatching(std::chrono::milliseconds timeout);

    // Any thread: whether sleep should wait for the devices (true while any is open). Taking and
    // releasing the inhibitor happen on the watcher's thread; after a wake-up it is taken again
    // if still wanted.
    void SetSleepDelay(bool wanted);
    // Any thread: the inhibitor is held now.
    bool HoldsSleepDelay() const;
    // Any thread: a SetSleepDelay has yet to be carried out, or logind has yet to answer.
    bool IsSettling() const;

private:
    // Watcher thread.
    void OnPrepareForSleep(bool goingToSleep);
    void UpdateSleepDelay();
    void OnSleepDelayAnswer(int fd, CLogindBus::EAnswer answer, const std::string& reason);
    void ReleaseSleepDelay();

    const SleepCallback m_callback;
    mutable std::mutex m_lock;
    bool m_delayWanted = false; // guarded by m_lock
    int m_delayFd = -1;         // guarded by m_lock; written on the watcher thread only
    bool m_asking = false;      // guarded by m_lock; written on the watcher thread only
    int m_changesQueued = 0;    // guarded by m_lock
    // Watcher thread only.
    bool m_connected = false;
    bool m_logindSilent = false;
    bool m_toldNoDelay = false;
    std::unique_ptr<CLogindBus> m_bus; // last: its thread starts once everything above exists
};

} // namespace Orvel::USB::Platform

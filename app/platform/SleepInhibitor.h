// Keeps the machine awake and running while an update runs.
// Linux: holds a systemd-logind "block" inhibitor lock on sleep, shutdown and idle (a "delay"
// lock would last only a few seconds, far less than an update). The bus is reached on a thread
// of its own, connected from construction on and kept for the run, so Acquire never waits for
// it: the lock is held a moment later. Where there is no bus or no logind (containers, CI) it quietly
// holds nothing; a bus or a logind that does not answer within the call limit is said once on
// standard error and not asked again.
// Windows: marks the calling thread as needing the system (SetThreadExecutionState), which
// keeps the machine from sleeping while that thread lives or until Release; this is the one
// owner of that state (the USB backend never holds sleep back, so an idle program never blocks
// it). While held, shutting down and logging off ask to wait (EndingHold.h). The bus address is
// not used.
// GUI thread only.
#pragma once

#include <chrono>
#include <string>
#ifndef _WIN32
#include "external/orvel/usb/platform/LogindBus.h"

#include <memory>
#include <mutex>
#endif

class CSleepInhibitor
{
public:
    static constexpr std::chrono::milliseconds DefaultCallLimit{1000};

    // An empty bus address means the system bus. callLimit bounds the connection and the call.
    CSleepInhibitor(std::string who, std::string why, std::string busAddress = {},
                    std::chrono::milliseconds callLimit = DefaultCallLimit);
    ~CSleepInhibitor();
    CSleepInhibitor(const CSleepInhibitor&) = delete;
    CSleepInhibitor& operator=(const CSleepInhibitor&) = delete;

    // Takes the lock unless it is held already.
    void Acquire();
    void Release();
    // The lock is held now.
    bool IsHeld() const;
#ifdef _WIN32
    bool IsPending() const
    {
        return false;
    }
#else
    // Any thread: the bus is still being connected, or logind has yet to answer a request.
    bool IsPending() const;
#endif

private:
    std::string m_who;
    std::string m_why;
    std::string m_busAddress;
#ifdef _WIN32
    bool m_held = false;
#else
    // Bus thread.
    using CLogindBus = Orvel::USB::Platform::CLogindBus;
    void OnBusSettled(CLogindBus::EState state);
    void AskIfWanted();
    void OnAnswer(int fd, CLogindBus::EAnswer answer);

    std::chrono::milliseconds m_callLimit;
    mutable std::mutex m_mutex;
    bool m_wanted = false; // guarded by m_mutex
    // logind keeps the inhibition while this descriptor stays open; -1 when none is held.
    int m_lock = -1; // guarded by m_mutex
    // A request is in flight. Guarded by m_mutex; written on the bus thread only.
    bool m_asking = false;
    // Bus thread only: connected; the bus or logind did not answer, so nothing more is asked.
    bool m_connected = false;
    bool m_gaveUp = false;
    std::unique_ptr<CLogindBus> m_bus; // last: its thread uses everything above
#endif
};

// Keeps the machine awake and running while an update runs.
// Linux: holds a systemd-logind "block" inhibitor lock on sleep, shutdown and idle (a "delay"
// lock would last only a few seconds, far less than an update). Where there is no bus or no
// logind (containers, CI) it quietly holds nothing; a bus that does not answer is said once on
// standard error and not asked again. Acquire blocks for at most 2.5 s (the connection and the
// call limits).
// Windows: marks the calling thread as needing the system (SetThreadExecutionState), which
// keeps the machine from sleeping while that thread lives or until Release; this is the one
// owner of that state (the USB backend never holds sleep back, so an idle program never blocks
// it). While held, shutting down and logging off ask to wait (EndingHold.h). The bus address is
// not used.
// GUI thread only.
#pragma once

#include <string>

class CSleepInhibitor
{
public:
    // An empty bus address means the system bus.
    CSleepInhibitor(std::string who, std::string why, std::string busAddress = {});
    ~CSleepInhibitor();
    CSleepInhibitor(const CSleepInhibitor&) = delete;
    CSleepInhibitor& operator=(const CSleepInhibitor&) = delete;

    // Takes the lock unless it is held already.
    void Acquire();
    void Release();
    bool IsHeld() const;

private:
    std::string m_who;
    std::string m_why;
    std::string m_busAddress;
#ifdef _WIN32
    bool m_held = false;
#else
    // logind keeps the inhibition while this descriptor stays open; -1 when none is held.
    int m_lock = -1;
    // The bus accepted the connection and never answered.
    bool m_busSilent = false;
#endif
};

// Keeps the machine awake while an update runs: holds a systemd-logind "block" inhibitor lock
// on sleep and idle. Where there is no bus or no logind (containers, CI) it quietly holds nothing.
// GUI thread only; Acquire blocks for at most one bus round trip.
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
    bool IsHeld() const { return m_lock >= 0; }

private:
    std::string m_who;
    std::string m_why;
    std::string m_busAddress;
    // logind keeps the inhibition while this descriptor stays open; -1 when none is held.
    int m_lock = -1;
};

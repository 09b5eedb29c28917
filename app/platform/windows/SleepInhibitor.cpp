#include "app/platform/SleepInhibitor.h"

#include "app/platform/windows/EndingHold.h"

#include <utility>
#include <windows.h>

CSleepInhibitor::CSleepInhibitor(std::string who, std::string why, std::string busAddress,
                                 std::chrono::milliseconds)
    : m_who(std::move(who)), m_why(std::move(why)), m_busAddress(std::move(busAddress))
{
}

CSleepInhibitor::~CSleepInhibitor()
{
    Release();
}

// The system stays awake (the display may go dark) until the flag is cleared or this thread ends.
// Nothing else in the program sets this thread's execution state, so the update's hold lasts
// through the instrument's reboots, when the USB objects close and open its device.
void CSleepInhibitor::Acquire()
{
    SessionEnd::SetUpdateRunning(true);
    if (!m_held)
    {
        m_held = SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED) != 0;
    }
}

void CSleepInhibitor::Release()
{
    SessionEnd::SetUpdateRunning(false);
    if (m_held)
    {
        SetThreadExecutionState(ES_CONTINUOUS);
        m_held = false;
    }
}

bool CSleepInhibitor::IsHeld() const
{
    return m_held;
}

#include "app/platform/SleepInhibitor.h"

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
void CSleepInhibitor::Acquire()
{
    if (!m_held)
    {
        m_held = SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED) != 0;
    }
}

void CSleepInhibitor::Release()
{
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

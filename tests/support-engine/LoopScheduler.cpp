/*
 * Keeps tasks in an unsorted vector and picks the earliest each time, by due time and then by
 * scheduling order. Arm either starts the one-shot timer or posts one CallAfter, and both of those
 * land in RunDue.
 */
#include "tests/support-engine/LoopScheduler.h"

#include <algorithm>

namespace Frelk::Test
{

namespace
{

template <class TEntry> bool RunsEarlier(const TEntry& a, const TEntry& b)
{
    // Ties on Due are broken by Order, so tasks due together run first-in, first-out.
    return a.Due != b.Due ? a.Due < b.Due : a.Order < b.Order;
}

} // namespace

void CLoopScheduler::Schedule(std::chrono::microseconds delay, CTask task)
{
    m_tasks.push_back({CClock::now() + delay, m_nextOrder++, std::move(task)});
    Arm();
}

void CLoopScheduler::Notify()
{
    RunDue();
}

void CLoopScheduler::RunDue()
{
    // Cleared first, so the Arm at the end may post again.
    m_wakePosted = false;
    const CClock::time_point now = CClock::now();
    for (;;)
    {
        const auto next = std::min_element(m_tasks.begin(), m_tasks.end(), RunsEarlier<CEntry>);
        if (next == m_tasks.end() || next->Due > now)
        {
            break;
        }
        // Taken out first: the task may schedule more.
        CTask task = std::move(next->Run);
        m_tasks.erase(next);
        task();
    }
    Arm();
}

void CLoopScheduler::Arm()
{
    const auto next = std::min_element(m_tasks.begin(), m_tasks.end(), RunsEarlier<CEntry>);
    if (next == m_tasks.end())
    {
        return;
    }
    // Rounded up so the timer never fires early: 0.3 ms left gives 1 ms. Zero or less means the
    // task is due now.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(next->Due - CClock::now());
    if (wait.count() > 0)
    {
        Start(static_cast<int>(wait.count()), wxTIMER_ONE_SHOT);
        return;
    }
    // This flag keeps more than one CallAfter from being queued at a time.
    if (!m_wakePosted)
    {
        m_wakePosted = true;
        CallAfter([this] { RunDue(); });
    }
}

} // namespace Frelk::Test

/*
 * Runs scheduled tasks against a virtual clock. The earliest-due task runs next, with ties broken
 * by scheduling order. The clock moves only when a task runs or when Advance ends.
 */
#include "tests/emulator/ManualHost.h"

#include <algorithm>

namespace Frelk::Emulator::Test
{

void CManualHost::Schedule(std::chrono::microseconds delay, std::function<void()> task)
{
    // The sequence number makes tasks with equal due times run in the order they were scheduled.
    m_tasks.push_back({m_now + delay, m_nextOrder++, std::move(task)});
}

void CManualHost::RunUntilIdle(std::chrono::microseconds limit)
{
    // The deadline is fixed at the start of the call, so tasks scheduled by running tasks also run
    // if they fall due within it. The clock is left at the last task that ran.
    const auto deadline = m_now + limit;
    while (RunNextDueBy(deadline))
    {
    }
}

void CManualHost::Advance(std::chrono::microseconds span)
{
    const auto deadline = m_now + span;
    while (RunNextDueBy(deadline))
    {
    }
    m_now = deadline;
}

bool CManualHost::RunNextDueBy(std::chrono::microseconds deadline)
{
    const auto next = std::min_element(m_tasks.begin(), m_tasks.end(),
                                       [](const CTask& a, const CTask& b)
                                       { return a.Due != b.Due ? a.Due < b.Due : a.Order < b.Order; });
    if (next == m_tasks.end() || next->Due > deadline)
    {
        return false;
    }
    // The task is moved out and erased before it runs, so tasks it schedules cannot invalidate it.
    // The max keeps the clock from moving backwards.
    CTask task = std::move(*next);
    m_tasks.erase(next);
    m_now = std::max(m_now, task.Due);
    task.Run();
    return true;
}

} // namespace Frelk::Emulator::Test

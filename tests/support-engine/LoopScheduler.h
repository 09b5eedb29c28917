// Runs tasks on the GUI thread's event loop once their delay has passed, never inside the call
// that schedules them; tasks due at the same time run in the order they were scheduled. Pending
// tasks are dropped with the scheduler. GUI thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>
#include <wx/timer.h>

namespace Frelk::Test
{

class CLoopScheduler final : private wxTimer
{
public:
    using CTask = std::function<void()>;

    CLoopScheduler() = default;
    CLoopScheduler(const CLoopScheduler&) = delete;
    CLoopScheduler& operator=(const CLoopScheduler&) = delete;

    void Schedule(std::chrono::microseconds delay, CTask task);
    std::size_t Pending() const { return m_tasks.size(); }

private:
    using CClock = std::chrono::steady_clock;

    struct CEntry
    {
        CClock::time_point Due;
        std::uint64_t Order;
        CTask Run;
    };

    void Notify() override;
    void RunDue();
    // Wakes the loop for the earliest task: at once when it is due, else by the timer.
    void Arm();

    std::vector<CEntry> m_tasks;
    std::uint64_t m_nextOrder = 0;
    bool m_wakePosted = false;
};

} // namespace Frelk::Test

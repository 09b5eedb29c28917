// The emulated bus's one device thread: runs timed tasks (the instruments' scheduler) and every
// transfer completion, so nothing of the bus happens on a caller's stack.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <queue>
#include <thread>
#include <vector>

namespace Frelk::Emulator::Bus
{

class CDeviceThread
{
public:
    CDeviceThread();
    CDeviceThread(const CDeviceThread&) = delete;
    CDeviceThread& operator=(const CDeviceThread&) = delete;
    ~CDeviceThread();

    // Any thread. Runs task once after delay; tasks of equal due time run in scheduling order.
    // False (task dropped) once Stop has begun.
    bool Schedule(std::chrono::microseconds delay, std::function<void()> task);
    bool Post(std::function<void()> task) { return Schedule(std::chrono::microseconds{0}, std::move(task)); }

    // Runs task on the device thread and waits for it; on the device thread itself it runs at
    // once. False when the thread stopped before the task could run.
    bool RunSync(const std::function<void()>& task);

    bool IsCurrent() const;

    // Runs lastTask on the device thread once the tasks due now have run, drops everything
    // scheduled later and joins the thread. Idempotent; any thread but the device thread.
    void Stop(const std::function<void()>& lastTask);

private:
    struct CTask
    {
        std::chrono::steady_clock::time_point Due;
        std::uint64_t Sequence = 0;
        std::function<void()> Work;

        // Reversed, so that the priority queue's top is the earliest task.
        bool operator<(const CTask& other) const
        {
            return Due != other.Due ? Due > other.Due : Sequence > other.Sequence;
        }
    };

    void Run();
    // Under m_lock: the next task due now, waiting for it; false when the thread is to stop.
    bool NextTask(std::unique_lock<std::mutex>& lock, std::function<void()>& work);

    std::mutex m_lock;
    std::condition_variable m_changed;
    // Guarded by m_lock.
    std::priority_queue<CTask> m_tasks;
    std::uint64_t m_nextSequence = 0;
    bool m_stopping = false;
    std::function<void()> m_lastTask;
    std::mutex m_stopLock; // serialises Stop
    std::thread m_thread;  // last: starts after everything above exists
};

} // namespace Frelk::Emulator::Bus

/*
 * Runs tasks on one thread from a priority queue ordered by due time, then by scheduling sequence.
 * Schedule and Post add a task under m_lock and wake the loop. Run takes each due task through
 * NextTask and runs it unlocked. Stop marks stopping, lets the tasks due now and then the last
 * task run, joins, and destroys everything left. RunSync posts a shared wrapper and blocks until
 * its last copy is destroyed, which reports whether the task ran.
 */
#include "emulator/bus/DeviceThread.h"

#include <memory>

namespace Frelk::Emulator::Bus
{

namespace
{
// Wakes RunSync once its task has run, or once the task was dropped without running.
class CSyncTaskState
{
public:
    void Finish(bool ran)
    {
        std::lock_guard lock(m_lock);
        m_ran = ran;
        m_done = true;
        m_finished.notify_all();
    }

    bool Wait()
    {
        std::unique_lock lock(m_lock);
        m_finished.wait(lock, [this] { return m_done; });
        return m_ran;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_finished;
    // Guarded by m_lock.
    bool m_done = false;
    bool m_ran = false;
};

// Shared by every copy of the posted task; the last copy going away finishes the wait.
class CSyncTaskRun
{
public:
    // The task and state are held by reference; both live on RunSync's stack, which stays valid
    // because RunSync waits for this destructor.
    CSyncTaskRun(const std::function<void()>& task, CSyncTaskState& state) : m_task(task), m_state(state) {}
    CSyncTaskRun(const CSyncTaskRun&) = delete;
    CSyncTaskRun& operator=(const CSyncTaskRun&) = delete;
    // Runs whether the task ran or its copy was dropped by a refused Post or by Stop, so the
    // waiter always wakes.
    ~CSyncTaskRun() { m_state.Finish(m_ran); }

    void Run()
    {
        m_task();
        m_ran = true;
    }

private:
    const std::function<void()>& m_task;
    CSyncTaskState& m_state;
    bool m_ran = false;
};
} // namespace

CDeviceThread::CDeviceThread() : m_thread([this] { Run(); }) {}

CDeviceThread::~CDeviceThread()
{
    Stop([] {});
}

bool CDeviceThread::Schedule(std::chrono::microseconds delay, std::function<void()> task)
{
    std::lock_guard lock(m_lock);
    if (m_stopping)
    {
        return false;
    }
    m_tasks.push({std::chrono::steady_clock::now() + delay, m_nextSequence++, std::move(task)});
    m_changed.notify_one();
    return true;
}

bool CDeviceThread::RunSync(const std::function<void()>& task)
{
    // Running the task directly avoids the device thread waiting on itself.
    if (IsCurrent())
    {
        task();
        return true;
    }
    CSyncTaskState state;
    {
        // In its own scope, so RunSync's reference is gone before Wait. Otherwise the last copy
        // would never be destroyed and Wait would block forever.
        auto run = std::make_shared<CSyncTaskRun>(task, state);
        if (!Post([run] { run->Run(); }))
        {
            return false;
        }
    }
    return state.Wait();
}

bool CDeviceThread::IsCurrent() const
{
    return std::this_thread::get_id() == m_thread.get_id();
}

void CDeviceThread::Stop(const std::function<void()>& lastTask)
{
    std::lock_guard stopLock(m_stopLock);
    if (!m_thread.joinable())
    {
        return;
    }
    {
        std::lock_guard lock(m_lock);
        m_stopping = true;
        m_lastTask = lastTask;
        m_changed.notify_one();
    }
    m_thread.join();
    // The dropped tasks are destroyed after m_lock is released, which finishes any RunSync waits
    // with false.
    std::priority_queue<CTask> dropped;
    {
        std::lock_guard lock(m_lock);
        dropped.swap(m_tasks);
    }
}

void CDeviceThread::Run()
{
    std::unique_lock lock(m_lock);
    std::function<void()> work;
    while (NextTask(lock, work))
    {
        lock.unlock();
        work();
        // Clearing the task here destroys its captures without m_lock held, which finishes a
        // RunSync wait right after its task.
        work = nullptr;
        lock.lock();
    }
    work = std::move(m_lastTask);
    lock.unlock();
    work();
}

bool CDeviceThread::NextTask(std::unique_lock<std::mutex>& lock, std::function<void()>& work)
{
    for (;;)
    {
        const auto now = std::chrono::steady_clock::now();
        // Due tasks are checked before stopping, so tasks due at Stop still run and only later
        // ones are dropped.
        if (!m_tasks.empty() && m_tasks.top().Due <= now)
        {
            // top() is const; moving out of it is fine because the entry is popped at once.
            work = std::move(const_cast<CTask&>(m_tasks.top()).Work);
            m_tasks.pop();
            return true;
        }
        if (m_stopping)
        {
            return false;
        }
        if (m_tasks.empty())
        {
            m_changed.wait(lock);
        }
        else
        {
            // A copy: tasks posted while waiting may move the queue's elements.
            const auto due = m_tasks.top().Due;
            m_changed.wait_until(lock, due);
        }
    }
}

} // namespace Frelk::Emulator::Bus

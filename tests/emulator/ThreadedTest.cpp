// The instrument used from several threads at once, as the emulated bus and a test bench use it:
// host tasks on a device thread, a tool thread writing and reading frames, and an observer
// thread asking for descriptions and observations. Run under ThreadSanitizer.
#include "emulator/Instrument.h"
#include "message-core/ctrl/CtrlBase.h"

#include <atomic>
#include <condition_variable>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <thread>

namespace Frelk::Emulator::Test
{
namespace
{

using namespace std::chrono_literals;
using CClock = std::chrono::steady_clock;

// Runs scheduled tasks on its own device thread; notifications only count and wake waiters.
class CThreadedHost final : public IInstrumentHost
{
public:
    // The device thread starts in the initializer list. Members are built in declaration order and
    // m_thread is declared last, so the mutex, both condition variables and the task map that Run
    // touches already exist when it starts.
    CThreadedHost() : m_thread([this] { Run(); }) {}
    // m_stop is set under the lock and Run only reads it while holding the lock, so the notify
    // cannot be missed. join waits for a task that is running, so no task outlives the host; tasks
    // still queued are dropped with the map.
    ~CThreadedHost() override
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }

    // Tasks are keyed by absolute due time, and Run always takes the earliest. Notifying wakes Run
    // whether it sleeps with no tasks or until a later due time, so a new earlier task is not held
    // behind that wait.
    void Schedule(std::chrono::microseconds delay, std::function<void()> task) override
    {
        {
            std::lock_guard lock(m_mutex);
            m_tasks.emplace(CClock::now() + delay, std::move(task));
        }
        m_wake.notify_all();
    }
    // These are called by the instrument from whatever thread it is on; they only count and wake
    // WaitFor and WaitUntilIdle, and never run tasks.
    void OnBulkInReady() override { Notify(m_bulkInReady); }
    void OnInterruptReady() override { Notify(m_interruptReady); }
    void OnDetached() override { Notify(m_detached); }
    void OnAttached() override { Notify(m_attached); }

    // Waits until the condition holds; false after the failsafe bound.
    template <class TCondition> bool WaitFor(TCondition condition)
    {
        // The predicate is evaluated while m_mutex is held. It is re-checked only when m_changed
        // is notified (by Notify and after each task) or spuriously. The result is the predicate's
        // last value, so false means 10 seconds passed without it holding.
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, 10s, condition);
    }

    // Waits until no task is due or running.
    bool WaitUntilIdle()
    {
        std::unique_lock lock(m_mutex);
        // Idle needs both an empty map and no task in progress. A task that schedules another
        // keeps the host busy, because its follow-up is queued before m_runningTask is cleared.
        return m_changed.wait_for(lock, 10s, [this] { return m_tasks.empty() && !m_runningTask; });
    }

    // The counters are atomic so tests can read them without the mutex. Notify still increments
    // them under the mutex, so a WaitFor predicate that reads them cannot miss the following
    // notify_all.
    std::atomic<int> m_bulkInReady{0};
    std::atomic<int> m_interruptReady{0};
    std::atomic<int> m_detached{0};
    std::atomic<int> m_attached{0};

private:
    // Taking the lock before notifying keeps the increment and a waiter's predicate check from
    // interleaving.
    void Notify(std::atomic<int>& counter)
    {
        {
            std::lock_guard lock(m_mutex);
            ++counter;
        }
        m_changed.notify_all();
    }

    // The lock is held except while a task runs, so Schedule and the waiters never see a
    // half-updated map.
    void Run()
    {
        std::unique_lock lock(m_mutex);
        while (!m_stop)
        {
            if (m_tasks.empty())
            {
                m_wake.wait(lock);
                continue;
            }
            const auto due = m_tasks.begin()->first;
            // wait_until wakes either at the due time or when Schedule notifies about an earlier
            // task; both paths loop back and re-read the first entry.
            if (due > CClock::now())
            {
                m_wake.wait_until(lock, due);
                continue;
            }
            // The task is moved out and erased before unlocking. A task that calls Schedule then
            // takes the lock without deadlock and never sees itself still queued.
            auto task = std::move(m_tasks.begin()->second);
            m_tasks.erase(m_tasks.begin());
            // This flag covers the span between erasing the entry and finishing the task; without
            // it WaitUntilIdle could report idle while a task still runs.
            m_runningTask = true;
            lock.unlock();
            task();
            lock.lock();
            m_runningTask = false;
            m_changed.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_changed;
    std::multimap<CClock::time_point, std::function<void()>> m_tasks;
    bool m_stop = false;
    bool m_runningTask = false;
    std::thread m_thread;
};

// Writes the frames of a tool-side Ctrl protocol; nothing is sent through its port.
class CFrameWriter final : public Torva::Port::CPortUSBBase
{
public:
    // Sends are dropped with result 0. The Ctrl protocol only needs some port to build messages
    // on, and frames are produced by Write instead.
    std::int32_t Send(Torva::Port::CProtocolBase*, Torva::CBitStreamO&) override { return 0; }
    std::int32_t SendSync(Torva::Port::CProtocolBase*, Torva::CBitStreamO&) override { return 0; }
    std::uint32_t GetMaxMsgSize() const override { return 64; }
    std::string GetPortErrorText(const Torva::Port::CPortError&) const override { return {}; }

    CBytes Write(const Torva::Port::CMsgBase& message)
    {
        // The bit stream's capacity is given in bits (64 bytes times 8). The buffer is then cut to
        // the byte count that message.Write returns, which fits the 64-byte limit GetMaxMsgSize
        // reports.
        CBytes frame(64);
        Torva::CBitStreamO stream(frame.data(), 64 * 8);
        frame.resize(message.Write(stream));
        return frame;
    }
};

// Times are short but not zero, so each reply and the reboot are timed work on the device thread,
// while 400 queries and one reboot still finish quickly.
CTimingProfile ShortTimes()
{
    CTimingProfile timing;
    timing.ReplyLatency = 50us;
    timing.ResetTime = 1ms;
    timing.RebootTime = 3ms;
    return timing;
}

// Sends one version query and waits for its reply; the reply's mode, or nothing.
std::optional<std::uint8_t> QueryMode(CEmulatedInstrument& instrument, CThreadedHost& host,
                                      const CBytes& query)
{
    // false means bulk OUT did not take the frame; the query then counts as unanswered.
    if (!instrument.BulkOut(query))
    {
        return std::nullopt;
    }
    std::optional<CBytes> reply;
    // The assignment inside the predicate keeps the latest TakeBulkIn result, so after the
    // 10-second bound gives up, reply is empty.
    host.WaitFor([&] { return (reply = instrument.TakeBulkIn()).has_value(); });
    // Only a 32-byte frame whose byte 15 equals CRpyVersion's id is taken as the reply; byte 20 is
    // read as the mode, which is 0 before the reboot and 4 after it.
    if (!reply || reply->size() != 32 || (*reply)[15] != Torva::Protocol::Ctrl::CRpyVersion::Id)
    {
        return std::nullopt;
    }
    return (*reply)[20];
}

TEST(ThreadedInstrument, ToolObserverAndDeviceThreadsShareTheInstrument)
{
    CThreadedHost host;
    CInstrumentConfig config;
    config.Timing = ShortTimes();
    CEmulatedInstrument instrument(host, config);
    CFrameWriter writer;
    Torva::Protocol::Ctrl::CCtrlBase ctrl(&writer);
    const CBytes query = writer.Write(Torva::Protocol::Ctrl::CQryVersion(&ctrl));
    Torva::Protocol::Ctrl::CReqReboot reboot(&ctrl);
    reboot.Mode = 4;
    const CBytes rebootFrame = writer.Write(reboot);

    std::atomic<bool> toolDone{false};
    // The observer calls Observe, ControlIn, InjectInterrupt and TakeInterrupt in a tight loop,
    // concurrently with the tool's frames and the device thread's tasks, until the tool side is
    // done.
    std::thread observer(
        [&]
        {
            while (!toolDone)
            {
                instrument.Observe();
                // 0xC0 is a vendor IN request to the device; request 2 asks for 2 bytes.
                instrument.ControlIn({0xC0, 2, 0, 0, 2});
                instrument.InjectInterrupt(CBytes{1, 2});
                instrument.TakeInterrupt();
            }
        });

    int answered = 0;
    for (int i = 0; i < 200; ++i)
    {
        answered += QueryMode(instrument, host, query) == 0 ? 1 : 0;
    }
    // Reboot mode 4. Waiting for exactly one attach, and expecting exactly one detach, shows the
    // reboot produced one leave-and-return.
    ASSERT_TRUE(instrument.BulkOut(rebootFrame));
    EXPECT_TRUE(host.WaitFor([&] { return host.m_attached.load() == 1; }));
    EXPECT_EQ(host.m_detached.load(), 1);
    for (int i = 0; i < 200; ++i)
    {
        answered += QueryMode(instrument, host, query) == 4 ? 1 : 0;
    }
    toolDone = true;
    observer.join();

    // Each of the 400 queries must have been answered with the expected mode. 401 frames are the
    // 400 queries plus the reboot request, so the observer's control and interrupt calls add no
    // frames.
    EXPECT_EQ(answered, 400);
    EXPECT_EQ(instrument.GetGeneration(), 2u);
    EXPECT_EQ(instrument.Observe().Frames.size(), 401u);
}

TEST(ThreadedInstrument, InstrumentDestroyedWhileItsTasksAreDue)
{
    CThreadedHost host;
    CInstrumentConfig config;
    config.Timing = ShortTimes();
    // With a finite bulk rate, the replies are still pending as scheduled tasks when the
    // instrument is destroyed.
    config.Timing.BulkBytesPerSecond = 1e6;
    CFrameWriter writer;
    Torva::Protocol::Ctrl::CCtrlBase ctrl(&writer);
    const CBytes query = writer.Write(Torva::Protocol::Ctrl::CQryVersion(&ctrl));
    for (int round = 0; round < 50; ++round)
    {
        auto instrument = std::make_unique<CEmulatedInstrument>(host, config);
        for (int i = 0; i < 5; ++i)
        {
            ASSERT_TRUE(instrument->BulkOut(query));
        }
        // Yielding only on even rounds varies whether the device thread has started running those
        // tasks before reset.
        if (round % 2 == 0)
        {
            std::this_thread::yield();
        }
        instrument.reset();
        // The counter is read after destruction, so announcements made before reset are excluded;
        // any increase while the host drains its queue came from a task of the destroyed
        // instrument.
        const int announced = host.m_bulkInReady;
        ASSERT_TRUE(host.WaitUntilIdle());
        EXPECT_EQ(host.m_bulkInReady, announced) << "a task ran for an instrument that was gone";
    }
}

} // namespace
} // namespace Frelk::Emulator::Test

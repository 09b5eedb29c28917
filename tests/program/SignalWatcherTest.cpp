#include "app/SignalWatcher.h"

#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <vector>

namespace
{

using namespace std::chrono_literals;

// The signals are blocked in this thread as main blocks them in the program; the mask is put back
// afterwards (nothing is left pending: every signal sent is collected).
class SignalWatcherTest : public testing::Test
{
protected:
    SignalWatcherTest() { pthread_sigmask(SIG_SETMASK, nullptr, &m_mask); }
    ~SignalWatcherTest() override { pthread_sigmask(SIG_SETMASK, &m_mask, nullptr); }

    void Deliver(int signal)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_delivered.push_back(signal);
    }

    std::vector<int> WaitForDeliveries(std::size_t count)
    {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < deadline)
        {
            {
                std::lock_guard<std::mutex> guard(m_lock);
                if (m_delivered.size() >= count)
                {
                    return m_delivered;
                }
            }
            std::this_thread::sleep_for(1ms);
        }
        std::lock_guard<std::mutex> guard(m_lock);
        return m_delivered;
    }

    sigset_t m_mask{};
    std::mutex m_lock;
    std::vector<int> m_delivered;
};

TEST_F(SignalWatcherTest, EachSignalToTheProcessIsDeliveredOnceOnTheWatchersThread)
{
    BlockTerminationSignals();
    CSignalWatcher watcher([this](int signal) { Deliver(signal); });

    std::size_t sent = 0;
    for (int signal : {SIGHUP, SIGTERM, SIGINT})
    {
        kill(getpid(), signal);
        ASSERT_EQ(WaitForDeliveries(++sent).back(), signal);
    }
    EXPECT_EQ(WaitForDeliveries(3), (std::vector<int>{SIGHUP, SIGTERM, SIGINT}));
}

// A request that comes while the program is still starting is not lost.
TEST_F(SignalWatcherTest, ASignalBeforeTheWatcherStartsWaitsForIt)
{
    BlockTerminationSignals();
    kill(getpid(), SIGTERM);

    CSignalWatcher watcher([this](int signal) { Deliver(signal); });

    EXPECT_EQ(WaitForDeliveries(1), std::vector<int>{SIGTERM});
}

TEST_F(SignalWatcherTest, DestructionStopsTheWatcherWithoutDeliveringAnything)
{
    BlockTerminationSignals();
    {
        CSignalWatcher watcher([this](int signal) { Deliver(signal); });
    }
    EXPECT_TRUE(m_delivered.empty());
}

} // namespace

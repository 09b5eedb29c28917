/*
 * Tests CSleepInhibitor against several kinds of bus. One is a CFakeLogind that answers, one a
 * CPrivateBus with no logind on it, and one an address with nothing behind it. The last is a
 * CSilentBus or a CFakeLogind that never answers. Acquire and Release return while the inhibitor
 * works on its own thread. Each check therefore polls IsHeld, IsPending or the fake through
 * WaitUntil before reading the fake's recorded calls and held locks. The silence cases also
 * capture standard error to check the warning text. They count connections and calls to show that
 * a later Acquire makes no second attempt.
 */
#include "app/platform/SleepInhibitor.h"

#include "tests/app/FakeLogind.h"
#include "tests/app/PrivateBus.h"
#include "tests/app/SilentBus.h"

#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <thread>

namespace
{

using namespace std::chrono_literals;

// The inhibitor asks on a thread of its own; these wait for it, never for a protocol time.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = 10s)
{
    // Uses a steady clock so the deadline ignores wall-clock changes. The condition is tested
    // before the deadline, so a condition that turns true at the limit still passes.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
        {
            return false;
        }
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

bool Settles(const CSleepInhibitor& inhibitor)
{
    // Settled means no request is in flight, whatever its outcome.
    return WaitUntil([&] { return !inhibitor.IsPending(); });
}

class SleepInhibitorTest : public testing::Test
{
protected:
    CFakeLogind m_logind;
    // Declared after m_logind, so it is built with the fake's bus address and destroyed before the
    // fake.
    CSleepInhibitor m_inhibitor{"Frelk Solen 3 OS Update", "Updating", m_logind.BusAddress()};
};

TEST_F(SleepInhibitorTest, AcquireTakesOneBlockingLockOnSleepShutdownAndIdle)
{
    m_inhibitor.Acquire();

    ASSERT_TRUE(WaitUntil([this] { return m_inhibitor.IsHeld(); }));
    const auto calls = m_logind.Calls();
    ASSERT_EQ(calls.size(), 1u);
    // The three lock kinds go out as one colon-joined request, not as three locks.
    EXPECT_EQ(calls[0].What, "sleep:shutdown:idle");
    EXPECT_EQ(calls[0].Who, "Frelk Solen 3 OS Update");
    EXPECT_EQ(calls[0].Why, "Updating");
    EXPECT_EQ(calls[0].Mode, "block");
    EXPECT_EQ(m_logind.HeldLocks(), 1);
}

TEST_F(SleepInhibitorTest, AcquireWhileHeldOrAskingKeepsTheOneLock)
{
    m_inhibitor.Acquire();
    // The second Acquire comes while the first request is still pending, and the third once the
    // lock is held. Neither may produce another call.
    m_inhibitor.Acquire();
    ASSERT_TRUE(WaitUntil([this] { return m_inhibitor.IsHeld(); }));
    m_inhibitor.Acquire();
    ASSERT_TRUE(Settles(m_inhibitor));

    EXPECT_EQ(m_logind.Calls().size(), 1u);
    EXPECT_EQ(m_logind.HeldLocks(), 1);
}

TEST_F(SleepInhibitorTest, ReleaseGivesTheLockBackAndAcquireTakesANewOne)
{
    m_inhibitor.Acquire();
    ASSERT_TRUE(WaitUntil([this] { return m_inhibitor.IsHeld(); }));
    m_inhibitor.Release();

    // IsHeld drops at once on Release, but the fake sees the lock go only later, hence the wait.
    EXPECT_FALSE(m_inhibitor.IsHeld());
    EXPECT_TRUE(m_logind.WaitUntilAllReleased(5s));

    m_inhibitor.Acquire();
    ASSERT_TRUE(WaitUntil([this] { return m_inhibitor.IsHeld(); }));
    EXPECT_EQ(m_logind.Calls().size(), 2u);
    EXPECT_EQ(m_logind.HeldLocks(), 1);
}

// An update that ends before logind answers leaves no lock behind when the answer comes.
TEST_F(SleepInhibitorTest, AnAnswerAfterReleaseIsGivenBack)
{
    m_inhibitor.Acquire();
    // Whichever comes first, the reply or this Release, no lock may remain. A lock that arrives
    // after Release has to be given back.
    m_inhibitor.Release();

    ASSERT_TRUE(Settles(m_inhibitor));
    EXPECT_FALSE(m_inhibitor.IsHeld());
    EXPECT_TRUE(m_logind.WaitUntilAllReleased(5s));
}

TEST_F(SleepInhibitorTest, ReleaseWithoutLockDoesNothing)
{
    m_inhibitor.Release();

    ASSERT_TRUE(Settles(m_inhibitor));
    EXPECT_FALSE(m_inhibitor.IsHeld());
    EXPECT_TRUE(m_logind.Calls().empty());
}

TEST(SleepInhibitorLifetime, DestructionReleasesTheLock)
{
    CFakeLogind logind;
    {
        CSleepInhibitor inhibitor("who", "why", logind.BusAddress());
        inhibitor.Acquire();
        // Waits on the fake rather than on IsHeld, because the inhibitor is destroyed at the end
        // of this block.
        ASSERT_TRUE(WaitUntil([&] { return logind.HeldLocks() == 1; }));
    }
    EXPECT_TRUE(logind.WaitUntilAllReleased(5s));
}

TEST(SleepInhibitorWithoutLogind, NoBusMeansNoLockAndNoFailure)
{
    // A socket path in a directory that does not exist, so connecting fails outright.
    CSleepInhibitor inhibitor("who", "why", "unix:path=/nonexistent/frelk-test-bus");
    inhibitor.Acquire();
    ASSERT_TRUE(Settles(inhibitor));
    EXPECT_FALSE(inhibitor.IsHeld());
    // Release after an Acquire that got no lock must be harmless as well.
    inhibitor.Release();
}

TEST(SleepInhibitorWithoutLogind, BusWithoutLogindMeansNoLock)
{
    CPrivateBus bus;

    CSleepInhibitor inhibitor("who", "why", bus.Address());
    inhibitor.Acquire();
    ASSERT_TRUE(Settles(inhibitor));
    EXPECT_FALSE(inhibitor.IsHeld());
}

// A bus or a logind that never answers must not hold up the caller (the window's event loop):
// Acquire returns at once, the inhibitor gives up after its limit, says so once, and does not
// knock again on later updates.
struct CSilenceCase
{
    const char* Name;
    bool LogindOnly; // the bus answers, logind does not
    // The reason that opens the one warning line on standard error.
    const char* Said;
};

class SleepInhibitorSilenceTest : public testing::TestWithParam<CSilenceCase>
{
};

TEST_P(SleepInhibitorSilenceTest, NoLockSaidOnceAndNotAskedAgain)
{
    CSilentBus silentBus;
    CFakeLogind silentLogind(CFakeLogind::EAnswers::Never);
    // Both silent peers exist in each case, but only one is addressed. The counts below confirm
    // that the other gets no traffic.
    const std::string address = GetParam().LogindOnly ? silentLogind.BusAddress() : silentBus.Address();
    // The fourth argument is the time limit, here 100 ms, after which the inhibitor gives up
    // waiting for an answer.
    CSleepInhibitor inhibitor("who", "why", address, 100ms);

    testing::internal::CaptureStderr();
    // The two updates run on another thread, so an Acquire that blocks shows up as the 30 s
    // wait_for running out.
    auto twoUpdates = std::async(std::launch::async,
                                 [&inhibitor]
                                 {
                                     inhibitor.Acquire();
                                     // Read straight after Acquire: true proves the request is
                                     // still outstanding when Acquire returns.
                                     const bool pendingAtOnce = inhibitor.IsPending();
                                     const bool settled = Settles(inhibitor);
                                     const bool heldFirst = inhibitor.IsHeld();
                                     inhibitor.Release();
                                     // A second update. After the first silence it must settle
                                     // without connecting or asking again: one connection or one
                                     // call in total.
                                     inhibitor.Acquire();
                                     return pendingAtOnce && settled && Settles(inhibitor) && !heldFirst &&
                                            !inhibitor.IsHeld();
                                 });
    const bool finished = twoUpdates.wait_for(30s) == std::future_status::ready;
    // The capture ends before the assertion, so a failing run does not leave standard error
    // captured.
    const std::string errors = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(finished) << "Acquire waits for a bus that never answers";

    EXPECT_TRUE(twoUpdates.get()) << "Acquire returns before the answer, which gives no lock";
    EXPECT_EQ(silentBus.Connections(), GetParam().LogindOnly ? 0 : 1);
    EXPECT_EQ(silentLogind.Calls().size(), GetParam().LogindOnly ? 1u : 0u);
    // The whole capture must be exactly one warning line across both updates.
    EXPECT_EQ(errors,
              std::string("frelk-os-update: ") + GetParam().Said +
                  ": the computer is not kept from sleeping or shutting down during the update. Keep it "
                  "awake and powered until the update ends.\n");
}

INSTANTIATE_TEST_SUITE_P(Cases, SleepInhibitorSilenceTest,
                         testing::Values(CSilenceCase{"SilentBus", false, "the system bus does not answer"},
                                         CSilenceCase{"SilentLogind", true, "logind does not answer"}),
                         [](const auto& info) { return std::string(info.param.Name); });

} // namespace

#include "app/platform/SleepInhibitor.h"

#include "tests/app/FakeLogind.h"
#include "tests/app/PrivateBus.h"
#include "tests/app/SilentBus.h"

#include <future>
#include <gtest/gtest.h>

namespace
{

using namespace std::chrono_literals;

class SleepInhibitorTest : public testing::Test
{
protected:
    CFakeLogind m_logind;
    CSleepInhibitor m_inhibitor{"Frelk Solen 3 OS Update", "Updating", m_logind.BusAddress()};
};

TEST_F(SleepInhibitorTest, AcquireTakesOneBlockingLockOnSleepShutdownAndIdle)
{
    m_inhibitor.Acquire();

    EXPECT_TRUE(m_inhibitor.IsHeld());
    const auto calls = m_logind.Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].What, "sleep:shutdown:idle");
    EXPECT_EQ(calls[0].Who, "Frelk Solen 3 OS Update");
    EXPECT_EQ(calls[0].Why, "Updating");
    EXPECT_EQ(calls[0].Mode, "block");
    EXPECT_EQ(m_logind.HeldLocks(), 1);
}

TEST_F(SleepInhibitorTest, AcquireWhileHeldKeepsTheOneLock)
{
    m_inhibitor.Acquire();
    m_inhibitor.Acquire();

    EXPECT_EQ(m_logind.Calls().size(), 1u);
    EXPECT_EQ(m_logind.HeldLocks(), 1);
}

TEST_F(SleepInhibitorTest, ReleaseGivesTheLockBackAndAcquireTakesANewOne)
{
    m_inhibitor.Acquire();
    m_inhibitor.Release();

    EXPECT_FALSE(m_inhibitor.IsHeld());
    EXPECT_TRUE(m_logind.WaitUntilAllReleased(5s));

    m_inhibitor.Acquire();
    EXPECT_EQ(m_logind.Calls().size(), 2u);
    EXPECT_EQ(m_logind.HeldLocks(), 1);
}

TEST_F(SleepInhibitorTest, ReleaseWithoutLockDoesNothing)
{
    m_inhibitor.Release();

    EXPECT_FALSE(m_inhibitor.IsHeld());
    EXPECT_TRUE(m_logind.Calls().empty());
}

TEST(SleepInhibitorLifetime, DestructionReleasesTheLock)
{
    CFakeLogind logind;
    {
        CSleepInhibitor inhibitor("who", "why", logind.BusAddress());
        inhibitor.Acquire();
        ASSERT_EQ(logind.HeldLocks(), 1);
    }
    EXPECT_TRUE(logind.WaitUntilAllReleased(5s));
}

TEST(SleepInhibitorWithoutLogind, NoBusMeansNoLockAndNoFailure)
{
    CSleepInhibitor inhibitor("who", "why", "unix:path=/nonexistent/frelk-test-bus");
    inhibitor.Acquire();
    EXPECT_FALSE(inhibitor.IsHeld());
    inhibitor.Release();
}

TEST(SleepInhibitorWithoutLogind, BusWithoutLogindMeansNoLock)
{
    CPrivateBus bus;

    CSleepInhibitor inhibitor("who", "why", bus.Address());
    inhibitor.Acquire();
    EXPECT_FALSE(inhibitor.IsHeld());
}

// A hung bus must not hang the caller (the window's event loop): the inhibitor gives up, says so
// once, and does not knock again on later updates.
TEST(SleepInhibitorWithoutLogind, SilentBusMeansNoLockSaidOnceAndNotAskedAgain)
{
    CSilentBus bus;
    CSleepInhibitor inhibitor("who", "why", bus.Address());

    testing::internal::CaptureStderr();
    auto twoUpdates = std::async(std::launch::async,
                                 [&inhibitor]
                                 {
                                     inhibitor.Acquire();
                                     const bool heldFirst = inhibitor.IsHeld();
                                     inhibitor.Release();
                                     inhibitor.Acquire();
                                     return heldFirst || inhibitor.IsHeld();
                                 });
    const bool finished = twoUpdates.wait_for(20s) == std::future_status::ready;
    const std::string errors = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(finished) << "Acquire waits for a bus that never answers";

    EXPECT_FALSE(twoUpdates.get());
    EXPECT_EQ(bus.Connections(), 1);
    EXPECT_EQ(errors,
              "frelk-os-update: the system bus does not answer: the computer is not kept from sleeping "
              "or shutting down during the update. Keep it awake and powered until the update ends.\n");
}

} // namespace

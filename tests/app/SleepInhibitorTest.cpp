#include "app/platform/SleepInhibitor.h"

#include "tests/app/FakeLogind.h"
#include "tests/app/PrivateBus.h"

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

TEST_F(SleepInhibitorTest, AcquireTakesOneBlockingLockOnSleepAndIdle)
{
    m_inhibitor.Acquire();

    EXPECT_TRUE(m_inhibitor.IsHeld());
    const auto calls = m_logind.Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].What, "sleep:idle");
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

} // namespace

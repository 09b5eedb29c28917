/*
 * Tests the one-shot reply timeout through a subclass that counts OnTimeout calls: the injected
 * timeout fires once, Stop cancels it and can be repeated, and restarting before the deadline
 * delays it without a second firing.
 */
#include "external/orvel/port/TimeoutHandler.h"

#include "tests/usb/UsbTestSupport.h"

#include <gtest/gtest.h>

namespace Orvel::Port
{
namespace
{

using namespace std::chrono_literals;
using USB::Test::RunFor;
using USB::Test::WaitUntil;

class CCountingTimeout : public CTimeoutHandler
{
public:
    using CTimeoutHandler::CTimeoutHandler;
    int Fired = 0;

protected:
    void OnTimeout() override { ++Fired; }
};

TEST(TimeoutHandler, FiresOnceWithTheInjectedReplyTimeout)
{
    CCountingTimeout timeout(30ms);
    EXPECT_EQ(CTimeoutHandler::DefaultReplyTimeout, 60000ms);
    ASSERT_TRUE(timeout.StartReply());
    ASSERT_TRUE(WaitUntil([&] { return timeout.Fired == 1; }, 2000ms));
    RunFor(100ms);
    EXPECT_EQ(timeout.Fired, 1) << "one-shot";
    EXPECT_FALSE(timeout.IsRunning());
}

TEST(TimeoutHandler, StopBeforeItFiresCancelsIt)
{
    CCountingTimeout timeout(40ms);
    timeout.StartReply();
    timeout.Stop();
    // A second Stop on a stopped handler is allowed.
    timeout.Stop();
    RunFor(120ms);
    EXPECT_EQ(timeout.Fired, 0);
}

TEST(TimeoutHandler, RestartingPushesTheDeadlineOutAndStaysOneShot)
{
    CCountingTimeout timeout;
    // Each restart, 100 ms after the last, pushes the deadline out again, so nothing has fired
    // after 300 ms and exactly one firing follows.
    timeout.Start(1000, false);
    for (int i = 0; i < 3; ++i)
    {
        RunFor(100ms);
        timeout.Start(1000);
    }
    EXPECT_EQ(timeout.Fired, 0);
    ASSERT_TRUE(WaitUntil([&] { return timeout.Fired == 1; }, 5000ms));
    RunFor(150ms);
    EXPECT_EQ(timeout.Fired, 1);
}

} // namespace
} // namespace Orvel::Port

/*
 * Tests the event primitive and the multi-event wait. A manual event stays set until it is reset,
 * and an auto event is taken by the one wait that sees it. WaitForAny returns the lowest index of
 * a set event and takes only that event when it is auto-reset. Zero-length waits check the state
 * without blocking. The threaded tests set an event from another thread after a short sleep, so
 * the waiter is already blocked when it happens. The ping-pong test depends on no wake-up being
 * lost: a lost one would stall a round until its five-second limit fails it.
 */
#include "external/orvel/usb/platform/SyncEvent.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace
{
using namespace std::chrono_literals;
using Orvel::USB::Platform::CSyncEvent;
using Orvel::USB::Platform::WaitForAny;
using Orvel::USB::Platform::WaitTimedOut;
using EReset = CSyncEvent::EReset;

// A zero timeout only checks the state. Both waits after Set succeed because waiting does not take
// a manual event.
TEST(SyncEvent, ManualResetStaysSetUntilReset)
{
    CSyncEvent event(EReset::Manual);
    EXPECT_FALSE(event.Wait(0ms));
    event.Set();
    EXPECT_TRUE(event.Wait(0ms));
    EXPECT_TRUE(event.Wait(0ms));
    EXPECT_TRUE(event.IsSet());
    event.Reset();
    EXPECT_FALSE(event.Wait(0ms));
}

// The second constructor argument starts the event set, so the first zero-timeout wait succeeds
// and takes it.
TEST(SyncEvent, AutoResetIsTakenByOneWait)
{
    CSyncEvent event(EReset::Auto, true);
    EXPECT_TRUE(event.Wait(0ms));
    EXPECT_FALSE(event.IsSet());
    EXPECT_FALSE(event.Wait(0ms));
}

// The elapsed time is measured on the monotonic clock, so a wall-clock change cannot make the wait
// look shorter than its 30 ms limit.
TEST(SyncEvent, WaitTimesOutWhenNothingSetsIt)
{
    CSyncEvent event(EReset::Manual);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(event.Wait(30ms));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);
}

// One table row. Kinds, InitiallySet and SetAfterwards run in parallel, one entry per event, and
// must have the same length because the test indexes all three with one counter. Expected is the
// index WaitForAny returns, or WaitTimedOut.
struct CWaitAnyCase
{
    const char* Name;
    std::vector<EReset> Kinds;
    std::vector<bool> InitiallySet;
    int Expected;
    std::vector<bool> SetAfterwards;
};

class WaitForAnyTable : public testing::TestWithParam<CWaitAnyCase>
{
};

TEST_P(WaitForAnyTable, PicksLowestSetIndexAndTakesOnlyThatAutoEvent)
{
    const CWaitAnyCase& c = GetParam();
    // The unique_ptrs own the events until the test ends. WaitForAny gets the raw pointers in the
    // same order, so index i in its result means events[i].
    std::vector<std::unique_ptr<CSyncEvent>> events;
    std::vector<CSyncEvent*> pointers;
    for (std::size_t i = 0; i < c.Kinds.size(); ++i)
    {
        events.push_back(std::make_unique<CSyncEvent>(c.Kinds[i], c.InitiallySet[i]));
        pointers.push_back(events.back().get());
    }
    // With a zero timeout the result depends only on the initial states.
    EXPECT_EQ(WaitForAny(pointers, 0ms), c.Expected);
    for (std::size_t i = 0; i < events.size(); ++i)
    {
        EXPECT_EQ(events[i]->IsSet(), c.SetAfterwards[i]) << "event " << i;
    }
}

// In AutoBehindUnsetManual the unset manual event at 0 is skipped and the auto event at 1 is
// taken, so both end clear. In ManualWinsAndStaysSet index 0 wins, so the auto event at 1 is never
// taken and stays set.
INSTANTIATE_TEST_SUITE_P(
    Cases, WaitForAnyTable,
    testing::Values(
        CWaitAnyCase{"NoneSet", {EReset::Auto, EReset::Manual}, {false, false}, WaitTimedOut, {false, false}},
        CWaitAnyCase{"OnlyLastSet",
                     {EReset::Auto, EReset::Auto, EReset::Auto},
                     {false, false, true},
                     2,
                     {false, false, false}},
        CWaitAnyCase{"TwoAutoSetLowestTaken", {EReset::Auto, EReset::Auto}, {true, true}, 0, {false, true}},
        CWaitAnyCase{"ManualWinsAndStaysSet", {EReset::Manual, EReset::Auto}, {true, true}, 0, {true, true}},
        CWaitAnyCase{
            "AutoBehindUnsetManual", {EReset::Manual, EReset::Auto}, {false, true}, 1, {false, false}}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(SyncEvent, WaitForAnyWakesWhenAnotherThreadSetsOne)
{
    CSyncEvent stop(EReset::Manual);
    CSyncEvent data(EReset::Auto);
    CSyncEvent other(EReset::Auto);
    // Starts at a value no index takes, so the final check passes only if the waiter really stored
    // its result.
    std::atomic<int> woken{-2};
    // No timeout is passed, so the waiter blocks until some event is set. data is third in the
    // list, which gives the expected index 2.
    std::thread waiter([&] { woken = WaitForAny({&stop, &other, &data}); });
    std::this_thread::sleep_for(20ms); // let it block first
    data.Set();
    waiter.join();
    EXPECT_EQ(woken, 2);
    // data is auto-reset, so the wake-up took it.
    EXPECT_FALSE(data.IsSet());
}

TEST(SyncEvent, WaitForAnyTimesOut)
{
    CSyncEvent a(EReset::Auto);
    CSyncEvent b(EReset::Manual);
    EXPECT_EQ(WaitForAny({&a, &b}, 20ms), WaitTimedOut);
}

TEST(SyncEvent, OneSetOfAnAutoEventReleasesExactlyOneOfTwoWaiters)
{
    CSyncEvent event(EReset::Auto);
    std::atomic<int> released{0};
    // Both threads wait on one auto event with a 100 ms limit. The single Set at about 20 ms
    // releases one of them and the other times out, so released ends at 1.
    const auto wait = [&]
    {
        if (event.Wait(100ms))
        {
            ++released;
        }
    };
    std::thread first(wait);
    std::thread second(wait);
    std::this_thread::sleep_for(20ms);
    event.Set();
    first.join();
    second.join();
    EXPECT_EQ(released, 1);
}

// Ping-pong between two threads over auto-reset events: a lost wake-up would hang the test.
TEST(SyncEvent, NoWakeUpIsLostUnderPingPong)
{
    constexpr int Rounds = 2000;
    CSyncEvent ping(EReset::Auto);
    CSyncEvent pong(EReset::Auto);
    CSyncEvent stop(EReset::Manual);
    // Written only by the partner thread and read after join, which orders those writes before the
    // final check.
    int answered = 0;
    std::thread partner(
        [&]
        {
            // Index 1 is ping. Once the main thread sets stop at index 0, the wait returns 0 and
            // the loop ends.
            while (WaitForAny({&stop, &ping}) == 1)
            {
                ++answered;
                pong.Set();
            }
        });
    for (int i = 0; i < Rounds; ++i)
    {
        ping.Set();
        // Each round waits for the partner's answer before setting ping again, so ping is never
        // set twice without being taken, and answered must equal Rounds.
        ASSERT_TRUE(pong.Wait(5s)) << "round " << i;
    }
    stop.Set();
    partner.join();
    EXPECT_EQ(answered, Rounds);
}

} // namespace

/*
 * Tests the completion queue and the overlapped record. The queue passes each posted key and
 * record pointer to Get in posting order. Get reports TimedOut when nothing arrives within its
 * wait, and Closed after Close. The record follows a single operation from Begin through Complete
 * or Abandon, reports Pending while the operation runs, and sets an attached event when it
 * finishes.
 */
#include "external/orvel/usb/platform/CompletionQueue.h"

#include "external/orvel/usb/platform/Overlapped.h"
#include "external/orvel/usb/platform/SyncEvent.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <map>
#include <thread>
#include <vector>

namespace
{
using namespace std::chrono_literals;
using namespace Orvel::USB::Platform;
using EWait = CCompletionQueue::EWait;

TEST(CompletionQueue, DeliversInPostingOrderWithKeyAndRecord)
{
    CCompletionQueue queue;
    COverlapped read;
    COverlapped write;
    ASSERT_TRUE(queue.Post(3, &read));
    ASSERT_TRUE(queue.Post(1, &write));
    // A null record is still a valid entry: it is queued and delivered like any other, as the
    // third Get checks.
    ASSERT_TRUE(queue.Post(3, nullptr));

    const auto first = queue.Get(0ms);
    EXPECT_EQ(first.Outcome, EWait::Completion);
    EXPECT_EQ(first.Key, 3u);
    EXPECT_EQ(first.Record, &read);
    const auto second = queue.Get(0ms);
    EXPECT_EQ(second.Key, 1u);
    EXPECT_EQ(second.Record, &write);
    const auto third = queue.Get(0ms);
    EXPECT_EQ(third.Outcome, EWait::Completion);
    EXPECT_EQ(third.Record, nullptr);
    // All three entries have been taken, so a non-zero wait now expires and reports TimedOut
    // instead of returning an entry.
    EXPECT_EQ(queue.Get(10ms).Outcome, EWait::TimedOut);
}

TEST(CompletionQueue, CloseWakesABlockedGetAndRefusesLaterPosts)
{
    CCompletionQueue queue;
    CCompletionQueue::CEntry seen;
    std::thread consumer([&] { seen = queue.Get(); });
    // The sleep aims to have the consumer already blocked inside Get, so Close is tested as a
    // wake-up of a waiter and not only as a refusal.
    std::this_thread::sleep_for(20ms);
    queue.Close();
    consumer.join();
    EXPECT_EQ(seen.Outcome, EWait::Closed);
    // After Close, Post refuses with false, and even a zero-wait Get reports Closed rather than
    // TimedOut.
    EXPECT_FALSE(queue.Post(0, nullptr));
    EXPECT_EQ(queue.Get(0ms).Outcome, EWait::Closed);
}

// Several posting threads: every entry arrives once, and each thread's entries in its own order.
TEST(CompletionQueue, KeepsEachProducersOrder)
{
    constexpr std::uintptr_t Producers = 4;
    constexpr int PerProducer = 500;
    CCompletionQueue queue;
    // Every producer posts pointers into this same vector, so the key tells which thread sent an
    // entry and the element address tells its place in that thread's sequence.
    std::vector<COverlapped> records(PerProducer);
    std::vector<std::thread> producers;
    for (std::uintptr_t key = 0; key < Producers; ++key)
    {
        producers.emplace_back(
            [&, key]
            {
                for (auto& record : records)
                {
                    queue.Post(key, &record);
                }
            });
    }
    std::map<std::uintptr_t, std::size_t> next;
    for (std::size_t received = 0; received < Producers * PerProducer; ++received)
    {
        // The 5-second bound means a lost entry ends in TimedOut and a failed assert instead of a
        // hang.
        const auto entry = queue.Get(5s);
        ASSERT_EQ(entry.Outcome, EWait::Completion);
        // next[key] counts the entries seen per key, and every producer walks records from the
        // start, so the n-th entry with a key must point at records[n]; the third entry with key
        // 2, for example, must be &records[2].
        ASSERT_EQ(entry.Record, &records[next[entry.Key]++]) << "key " << entry.Key;
    }
    for (auto& producer : producers)
    {
        producer.join();
    }
    // After 2000 receipts (4 × 500) and the joins, the queue must be empty, so a duplicated entry
    // would show up here.
    EXPECT_EQ(queue.Get(0ms).Outcome, EWait::TimedOut);
}

TEST(Overlapped, InFlightUntilCompletedThenSetsItsEvent)
{
    CSyncEvent done(CSyncEvent::EReset::Manual);
    COverlapped record;
    record.SetEvent(&done);
    ASSERT_TRUE(record.Begin());
    // A record that is already in flight refuses a second Begin.
    EXPECT_FALSE(record.Begin());
    // GetResult(false) does not wait; while the operation is in flight it reports Pending with
    // EINPROGRESS.
    const auto pending = record.GetResult(false);
    EXPECT_EQ(pending.Result.Status, EStatus::Pending);
    EXPECT_EQ(pending.Result.SystemError, EINPROGRESS);
    EXPECT_FALSE(done.IsSet());

    // Complete runs on another thread while GetResult(true) blocks on this one until the result is
    // stored: Failed with EPIPE and a count of 7.
    std::thread backend([&] { record.Complete({{EStatus::Failed, EPIPE}, 7}); });
    const auto result = record.GetResult(true);
    backend.join();
    EXPECT_EQ(result.Result.Status, EStatus::Failed);
    EXPECT_EQ(result.Result.SystemError, EPIPE);
    EXPECT_EQ(result.Count, 7u);
    EXPECT_TRUE(done.IsSet());
    EXPECT_FALSE(record.IsInFlight());
}

TEST(Overlapped, AbandonedStartLeavesTheRecordFree)
{
    COverlapped record;
    ASSERT_TRUE(record.Begin());
    // Abandon returns the record to idle without storing a result, so Begin succeeds again.
    record.Abandon();
    EXPECT_FALSE(record.IsInFlight());
    EXPECT_TRUE(record.Begin());
}

TEST(Overlapped, ClearForgetsTheLastResult)
{
    COverlapped record;
    ASSERT_TRUE(record.Begin());
    // Completes with a default CResult and a count of 12; Clear then resets the stored count to 0.
    record.Complete({{}, 12});
    EXPECT_EQ(record.GetResult(false).Count, 12u);
    record.Clear();
    EXPECT_EQ(record.GetResult(false).Count, 0u);
}

} // namespace

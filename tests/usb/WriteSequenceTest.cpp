/*
 * Checks the write sequence counter: it starts at zero or at a given value, goes back to zero
 * after 0x7FFFFFFD, and gives out no number twice under concurrent use.
 */
#include "external/orvel/usb/WriteSequence.h"

#include <gtest/gtest.h>
#include <set>
#include <thread>
#include <vector>

namespace Orvel::USB
{
namespace
{

TEST(WriteSequence, CountsFromZero)
{
    CWriteSequence sequence;
    EXPECT_EQ(sequence.Next(), 0);
    EXPECT_EQ(sequence.Next(), 1);
    EXPECT_EQ(sequence.Next(), 2);
}

TEST(WriteSequence, WrapsToZeroAfterLastValue)
{
    CWriteSequence sequence(0x7FFFFFFC);
    EXPECT_EQ(sequence.Next(), 0x7FFFFFFC);
    EXPECT_EQ(sequence.Next(), 0x7FFFFFFD);
    // Wraps after 0x7FFFFFFD, so values stay non-negative in an int32 and 0x7FFFFFFE is never
    // handed out.
    EXPECT_EQ(sequence.Next(), 0);
    EXPECT_EQ(sequence.Next(), 1);
}

TEST(WriteSequence, HandsOutEachNumberOnceAcrossThreads)
{
    CWriteSequence sequence;
    constexpr int Threads = 4;
    constexpr int PerThread = 2000;
    std::vector<std::vector<std::int32_t>> taken(Threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < Threads; ++t)
    {
        workers.emplace_back(
            [&, t]
            {
                for (int i = 0; i < PerThread; ++i)
                {
                    // Each thread writes only its own vector, so only the counter is shared.
                    taken[t].push_back(sequence.Next());
                }
            });
    }
    for (auto& w : workers)
    {
        w.join();
    }
    std::set<std::int32_t> all;
    for (const auto& list : taken)
    {
        all.insert(list.begin(), list.end());
    }
    // 8000 distinct values with a maximum of 7999 means exactly 0 through 7999, each given out
    // once.
    EXPECT_EQ(all.size(), static_cast<std::size_t>(Threads * PerThread));
    EXPECT_EQ(*all.rbegin(), Threads * PerThread - 1);
}

} // namespace
} // namespace Orvel::USB

// The instrument leaves the bus right after it has dealt with each frame of an update in turn,
// the display's frames included.
#include "tests/sweep/InterruptionSweep.h"

#include <gtest/gtest.h>

namespace Frelk::Test
{
namespace
{

class UnplugAfterAnswer : public testing::TestWithParam<int>
{
};

TEST_P(UnplugAfterAnswer, UnplugAfterEveryRequestIsDealtWith)
{
    std::size_t frames = 0;
    {
        CInterruptedUpdate clean({});
        clean.Run();
        ASSERT_TRUE(clean.Confirmed());
        EXPECT_EQ(clean.TextsOfTheLastStart(), CleanRun());
        frames = clean.Stack().Instrument().Observe().Frames.size();
    }
    // The census, the erases and the chunks at least.
    ASSERT_GT(frames, 4u + 58 + 78);
    RecordProperty("frames", static_cast<int>(frames));
    for (std::size_t frame = 1; frame <= frames; ++frame)
    {
        if (!InPart(frame - 1, GetParam()))
        {
            continue;
        }
        Emulator::CFaultPlan plan;
        plan.UnplugAfterFrames = static_cast<std::uint32_t>(frame);
        ExpectRecovered("after frame " + std::to_string(frame), plan);
    }
}

INSTANTIATE_TEST_SUITE_P(Parts, UnplugAfterAnswer, testing::Range(0, SweepParts));

} // namespace
} // namespace Frelk::Test

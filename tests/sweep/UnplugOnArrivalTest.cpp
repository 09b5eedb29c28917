// The instrument leaves the bus as each request of an update arrives, unanswered: every census
// query, both version queries, both reboots, every erase, every data chunk, the transfer's begin
// and end.
#include "tests/sweep/InterruptionSweep.h"

#include <gtest/gtest.h>

namespace Frelk::Test
{
namespace
{

using Emulator::EPhase;

struct CPhaseCount
{
    EPhase Phase;
    const char* Name;
    std::uint32_t Count; // in one update of the carried container
};

const CPhaseCount PhaseCounts[] = {
    {EPhase::Census, "census", 4},
    {EPhase::VersionQuery, "version query", 2},
    {EPhase::RebootToUpdate, "reboot", 1},
    {EPhase::ProtocolQuery, "protocol query", 1},
    {EPhase::Info, "info", 1},
    {EPhase::Erase, "erase", 58},
    {EPhase::TransferBegin, "begin", 1},
    {EPhase::TransferData, "chunk", 78},
    {EPhase::TransferEnd, "end", 1},
    {EPhase::RestartToOs, "restart", 1},
};

class UnplugOnArrival : public testing::TestWithParam<int>
{
};

TEST_P(UnplugOnArrival, UnplugOnEveryRequestAsItArrives)
{
    std::size_t point = 0;
    for (const CPhaseCount& phase : PhaseCounts)
    {
        for (std::uint32_t occurrence = 1; occurrence <= phase.Count; ++occurrence)
        {
            if (!InPart(point++, GetParam()))
            {
                continue;
            }
            Emulator::CFaultPlan plan;
            plan.UnplugAtPhase = phase.Phase;
            plan.UnplugAtOccurrence = occurrence;
            ExpectRecovered(std::string(phase.Name) + " " + std::to_string(occurrence), plan);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Parts, UnplugOnArrival, testing::Range(0, SweepParts));

} // namespace
} // namespace Frelk::Test

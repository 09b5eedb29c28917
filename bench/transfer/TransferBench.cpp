// One update of the carried container, timed twice: by the floor loop (the frames alone) and by
// the whole stack (the program's engines, transport, worker threads and event loop over the
// emulated bus), both against the emulated instrument with the instant profile. The stack's
// fixed waits are reported on their own and taken out of its time.
//
// Counters, each the median over the iterations unless its name says otherwise:
//   update_ms      the press of "Update" to the confirmation (stack: without the fixed waits)
//   transfer_ms    the first erase request to the final acknowledgement (stack: without the pause)
//   erase_rt_*_us, data_rt_*_us  request/acknowledgement round trips while erasing and sending,
//                  median and 99th percentile over all iterations together
// and for the stack: gross_ms (with the waits), fixed_waits_ms, census_ms (plugging in to the end
// of the census, without its debounce), frames_match (1 when the instrument received exactly the
// floor's frames after the census).
#include "bench/transfer/FloorUpdate.h"
#include "bench/transfer/StackUpdate.h"
#include "resources/CarriedImage.h"

#include <benchmark/benchmark.h>
#include <memory>

namespace Frelk::Bench
{
namespace
{

using CFrames = std::vector<Emulator::CReceivedFrame>;

double Milliseconds(CMicros span)
{
    return span.count() / 1000.0;
}

bool SameFrames(const CFrames& expected, const CFrames& seen)
{
    if (seen.size() < expected.size())
    {
        return false;
    }
    return std::equal(expected.begin(), expected.end(),
                      seen.end() - static_cast<std::ptrdiff_t>(expected.size()),
                      [](const Emulator::CReceivedFrame& a, const Emulator::CReceivedFrame& b)
                      {
                          return a.ProtocolId == b.ProtocolId && a.MsgId == b.MsgId && a.Size == b.Size &&
                                 a.PortResult == b.PortResult;
                      });
}

// What every iteration adds up, turned into the benchmark's counters at the end.
class CUpdateFigures
{
public:
    void Add(const CUpdateTimeline& timeline, CMicros fixedWaits, CMicros pause)
    {
        m_update.push_back(Milliseconds(timeline.UpdateSpan() - fixedWaits));
        m_transfer.push_back(Milliseconds(timeline.TransferSpan() - pause));
        const auto erase = timeline.EraseRoundTrips();
        const auto data = timeline.DataRoundTrips();
        m_eraseTrips.insert(m_eraseTrips.end(), erase.begin(), erase.end());
        m_dataTrips.insert(m_dataTrips.end(), data.begin(), data.end());
    }

    double MedianUpdate() const { return SpreadOf(m_update).Median; }

    void Report(benchmark::State& state) const
    {
        const CSpread erase = SpreadOf(m_eraseTrips);
        const CSpread data = SpreadOf(m_dataTrips);
        state.counters["update_ms"] = MedianUpdate();
        state.counters["transfer_ms"] = SpreadOf(m_transfer).Median;
        state.counters["erase_rt_med_us"] = erase.Median;
        state.counters["erase_rt_p99_us"] = erase.P99;
        state.counters["data_rt_med_us"] = data.Median;
        state.counters["data_rt_p99_us"] = data.P99;
        state.counters["round_trips"] = static_cast<double>(erase.Count + data.Count);
    }

private:
    std::vector<double> m_update;
    std::vector<double> m_transfer;
    std::vector<double> m_eraseTrips;
    std::vector<double> m_dataTrips;
};

CFrames FloorFrames(CUpdateTimeline& timeline, std::string& failure)
{
    CFloorUpdate floor({}, timeline);
    failure = floor.Run(CarriedContainer());
    return floor.Observe().Frames;
}

void Floor(benchmark::State& state)
{
    CUpdateTimeline timeline;
    CUpdateFigures figures;
    for (auto _ : state)
    {
        timeline.Clear();
        CFloorUpdate floor({}, timeline);
        const std::string failure = floor.Run(CarriedContainer());
        if (!failure.empty())
        {
            state.SkipWithError(("floor update failed at " + failure).c_str());
            return;
        }
        state.SetIterationTime(timeline.UpdateSpan().count() / 1e6);
        figures.Add(timeline, {}, {});
    }
    figures.Report(state);
}

void Stack(benchmark::State& state)
{
    CUpdateTimeline timeline;
    std::string failure;
    const CFrames expected = FloorFrames(timeline, failure);
    if (!failure.empty())
    {
        state.SkipWithError(("floor update failed at " + failure).c_str());
        return;
    }
    const CMicros fixedWaits =
        CStackUpdate::ArrivalsPerUpdate * CStackUpdate::ArrivalDebounce + CStackUpdate::PauseAfterErase;
    CUpdateFigures figures;
    std::vector<double> gross;
    std::vector<double> census;
    bool framesMatch = true;
    for (auto _ : state)
    {
        state.PauseTiming();
        auto stack = std::make_unique<CStackUpdate>(timeline);
        failure = stack->Connect({});
        state.ResumeTiming();
        if (failure.empty())
        {
            failure = stack->Run(CarriedContainer());
        }
        if (!failure.empty())
        {
            state.SkipWithError(("stack update failed: " + failure).c_str());
            return;
        }
        state.SetIterationTime((timeline.UpdateSpan() - fixedWaits).count() / 1e6);
        figures.Add(timeline, fixedWaits, CStackUpdate::PauseAfterErase);
        gross.push_back(Milliseconds(timeline.UpdateSpan()));
        census.push_back(Milliseconds(stack->ArrivalToCensus() - CStackUpdate::ArrivalDebounce));
        framesMatch = SameFrames(expected, stack->Observe().Frames) && framesMatch;
    }
    figures.Report(state);
    state.counters["gross_ms"] = SpreadOf(gross).Median;
    state.counters["fixed_waits_ms"] = Milliseconds(fixedWaits);
    state.counters["census_ms"] = SpreadOf(census).Median;
    state.counters["frames_match"] = framesMatch ? 1 : 0;
}

BENCHMARK(Floor)->Name("update/floor")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(Stack)->Name("update/stack")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);

} // namespace
} // namespace Frelk::Bench

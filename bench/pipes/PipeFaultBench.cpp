// Processor time of the whole stack below the window (emulated bus, factory, USB port, update
// engine, toolkit event loop) over 10 s after one of the instrument's pipes has started to fail at
// the census, against a quiet instrument. A failing pipe must not keep a processor busy: the
// figure to compare is cpu_seconds of a row against the "none" row.
#include "tests/support-stack/UpdateStack.h"

#include <benchmark/benchmark.h>
#include <optional>
#include <sys/resource.h>

namespace Frelk::Bench
{
namespace
{

using namespace std::chrono_literals;
using Emulator::Bus::CPipeFault;
using Emulator::Bus::EPipeFault;

constexpr std::chrono::milliseconds Measured = 10s;

double ProcessCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& time) { return time.tv_sec + time.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void FailingPipe(benchmark::State& state, std::optional<EPipeFault> kind)
{
    for (auto _ : state)
    {
        Test::CUpdateStack stack(60s, 2 * Measured);
        stack.AddInstrument({}, false);
        Emulator::Bus::CDeviceFaults faults;
        if (kind)
        {
            faults.Pipe = CPipeFault{*kind, Emulator::EPhase::Census, 1};
        }
        stack.Bus().SetDeviceFaults(stack.Instrument(), faults);
        stack.Plug();
        stack.RunFor(1s); // found, opened, the census started and the fault struck
        const double before = ProcessCpuSeconds();
        stack.RunFor(Measured);
        state.counters["cpu_seconds"] = ProcessCpuSeconds() - before;
        state.counters["cpu_share_of_one_core"] =
            (ProcessCpuSeconds() - before) / std::chrono::duration<double>(Measured).count();
    }
}

BENCHMARK_CAPTURE(FailingPipe, none, std::nullopt)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(FailingPipe, stall_interrupt, EPipeFault::StallInterrupt)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(FailingPipe, stall_bulk_in, EPipeFault::StallBulkIn)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(FailingPipe, read_keeps_failing, EPipeFault::ReadKeepsFailing)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(FailingPipe, stall_bulk_out, EPipeFault::StallBulkOut)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

} // namespace
} // namespace Frelk::Bench

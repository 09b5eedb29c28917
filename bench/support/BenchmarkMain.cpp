// The main of the benchmarks that run the stack: Google Benchmark inside the toolkit's loop.
#include "bench/support/ConsoleToolkitLoop.h"

#include <benchmark/benchmark.h>

int main(int argc, char** argv)
{
    const Frelk::Bench::CConsoleToolkitLoop loop(argc, argv);
    if (!loop.IsOk())
    {
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
    {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

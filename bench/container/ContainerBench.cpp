// Start-up validation of the carried container (target: well under 10 ms).
#include "engine/ImageValidation.h"
#include "resources/CarriedImage.h"

#include <benchmark/benchmark.h>

namespace
{

// Every status or message the validation reports is counted, and a valid container reports none;
// the check comes after timing.
class CCountingSink : public IValidationSink
{
public:
    void SetStatus(const std::string&) override { ++Reports; }
    void ShowMessage(const std::string&) override { ++Reports; }

    int Reports = 0;
};

void ValidateCarriedContainer(benchmark::State& state)
{
    // The container is fetched once, outside the loop, so only the validation is timed.
    const auto container = CarriedContainer();
    CCountingSink sink;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(ValidateCarriedImage(container, sink));
    }
    if (sink.Reports != 0)
    {
        state.SkipWithError("the carried container does not validate");
    }
    // Bytes counted are iterations times the container's size, so 100 iterations over a
    // 2,000,000-byte container report 200,000,000 bytes.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * container.size()));
}
BENCHMARK(ValidateCarriedContainer)->Unit(benchmark::kMillisecond);

void CheckContainerHeaderOnly(benchmark::State& state)
{
    const auto container = CarriedContainer();
    CCountingSink sink;
    for (auto _ : state)
    {
        // Only the header is checked here, and its reports go uncounted.
        benchmark::DoNotOptimize(CheckContainerHeader(container, sink));
    }
}
BENCHMARK(CheckContainerHeaderOnly);

} // namespace

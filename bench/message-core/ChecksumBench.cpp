// Throughput of the two checks every data frame pays: the frame CRC-16 (beside the byte-wise
// reference it replaces) and the 16-bit byte sum of the image data.
#include "message-core/ByteSum.h"
#include "message-core/Crc16.h"
#include "tests/support/Crc16Reference.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <random>
#include <vector>

namespace
{

// The fixed seed 42 gives every run and every size the same bytes, so rows can be compared across
// runs. Each 32-bit draw keeps only its low byte.
std::vector<std::uint8_t> RandomBlock(std::size_t size)
{
    std::mt19937 rng(42);
    std::vector<std::uint8_t> data(size);
    for (auto& b : data)
    {
        b = static_cast<std::uint8_t>(rng());
    }
    return data;
}

void BM_Crc16(benchmark::State& state)
{
    const auto data = RandomBlock(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(Torva::Crc16(data.data(), data.size()));
    }
    // Throughput is iterations times the block size: for example, 1000 iterations at 4096 bytes
    // report 4,096,000 bytes.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void BM_Crc16Reference(benchmark::State& state)
{
    const auto data = RandomBlock(static_cast<std::size_t>(state.range(0)));
    // The reference is built once, outside the loop, so only Compute is timed.
    const Frelk::Test::CCrc16Reference reference;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(reference.Compute(data.data(), data.size()));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void BM_ByteSum16(benchmark::State& state)
{
    const auto data = RandomBlock(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(Torva::ByteSum16(data.data(), data.size()));
    }
    // The same bytes-per-iteration rule as the CRC rows, so the sum and the CRC compare directly
    // at 49152 bytes.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

} // namespace

BENCHMARK(BM_ByteSum16)->Arg(49152);
// The optimized CRC and the reference run at the same three sizes, so each size has a row for
// both.
BENCHMARK(BM_Crc16)->Arg(18)->Arg(4096)->Arg(49152);
BENCHMARK(BM_Crc16Reference)->Arg(18)->Arg(4096)->Arg(49152);

// Throughput of the field codecs: byte arrays in the 7-bit and the plain form, and 7-bit words.
#include "message-core/FieldCodec.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <vector>

namespace
{

// Both forms work on arrays of Torva::SevenBitDecodeCapacity bytes, so the plain and the 7-bit
// rows move the same payload.
constexpr std::uint32_t ArraySize = Torva::SevenBitDecodeCapacity;

std::vector<std::uint8_t> Pattern(std::size_t size)
{
    std::vector<std::uint8_t> data(size);
    for (std::size_t i = 0; i < size; ++i)
    {
        // The product is cut to a byte, so values wrap: i = 7 gives 270, which is stored as 14.
        data[i] = static_cast<std::uint8_t>(i * 37 + 11);
    }
    return data;
}

void BM_WriteArray(benchmark::State& state)
{
    const bool sevenBit = state.range(0) != 0;
    const auto data = Pattern(ArraySize);
    // The buffer is twice the array's size, which gives the encoded form room beyond ArraySize.
    std::vector<std::uint8_t> buffer(2 * ArraySize);
    for (auto _ : state)
    {
        // The stream is rebuilt on each pass so every write starts at the buffer's beginning. Its
        // size is given in bits.
        Torva::CBitStreamO stream(buffer.data(), static_cast<std::uint32_t>(buffer.size() * 8));
        Torva::WriteFieldBytes(sevenBit, stream, data.data(), ArraySize);
        benchmark::DoNotOptimize(buffer.data());
        // Forces the written buffer to count as used, so the encoding is not dropped.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * ArraySize);
}

void BM_ReadArray(benchmark::State& state)
{
    const bool sevenBit = state.range(0) != 0;
    const auto data = Pattern(ArraySize);
    std::vector<std::uint8_t> buffer(2 * ArraySize);
    Torva::CBitStreamO out(buffer.data(), static_cast<std::uint32_t>(buffer.size() * 8));
    // The array is encoded once before the loop, so only decoding is timed. Each pass reads only
    // up to the position the writer reached.
    Torva::WriteFieldBytes(sevenBit, out, data.data(), ArraySize);
    for (auto _ : state)
    {
        Torva::CBitStreamI stream(buffer.data(), out.GetPos());
        const std::uint8_t* bytes = Torva::ReadFieldBytes(sevenBit, stream, ArraySize);
        benchmark::DoNotOptimize(bytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * ArraySize);
}

// 256 32-bit words in the 7-bit form, written and read back.
void BM_SevenBitWords(benchmark::State& state)
{
    constexpr std::uint32_t Count = 256;
    // Five bytes per word is room for 32 bits in 7-bit groups, since 32 / 7 rounds up to 5.
    std::vector<std::uint8_t> buffer(5 * Count);
    for (auto _ : state)
    {
        Torva::CBitStreamO out(buffer.data(), static_cast<std::uint32_t>(buffer.size() * 8));
        for (std::uint32_t i = 0; i < Count; ++i)
        {
            // The multiplier spreads values over the 32-bit range with wraparound: i = 0 writes 0,
            // and i = 1 writes 0x9E3779B9.
            Torva::WriteField32(true, out, i * 0x9E3779B9u);
        }
        Torva::CBitStreamI in(buffer.data(), out.GetPos());
        std::uint32_t sum = 0;
        for (std::uint32_t i = 0; i < Count; ++i)
        {
            // The read-back values are summed, wrapping, so the decoding cannot be optimized away.
            sum += Torva::ReadField32(true, in);
        }
        benchmark::DoNotOptimize(sum);
    }
    // Each word is counted as 4 bytes written and 4 read: 256 * 4 * 2 = 2048 bytes per iteration.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * Count * 4 * 2);
}

} // namespace

// Argument 0 runs the plain form, and 1 runs the 7-bit form.
BENCHMARK(BM_WriteArray)->ArgName("sevenBit")->Arg(0)->Arg(1);
BENCHMARK(BM_ReadArray)->ArgName("sevenBit")->Arg(0)->Arg(1);
BENCHMARK(BM_SevenBitWords);

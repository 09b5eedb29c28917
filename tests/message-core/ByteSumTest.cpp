/*
 * Checks ByteSum16 against a byte-by-byte model that adds each byte into a 16-bit sum modulo
 * 65536, starting from a carried-in value. Inputs cover every short length at 8 pointer offsets,
 * long all-0xFF runs that overflow many times, and a split input whose second part starts from the
 * first part's sum.
 */
#include "message-core/ByteSum.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <numeric>
#include <random>
#include <vector>

namespace
{

std::uint16_t ReferenceSum(const std::uint8_t* data, std::size_t size, std::uint16_t sum)
{
    for (std::size_t i = 0; i < size; ++i)
    {
        // Each addition is truncated to 16 bits. For example, 0xFFF0 + 0x20 gives 0x0010.
        sum = static_cast<std::uint16_t>(sum + data[i]);
    }
    return sum;
}

std::vector<std::uint8_t> RandomBytes(std::size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    std::vector<std::uint8_t> bytes(size);
    for (auto& byte : bytes)
    {
        byte = static_cast<std::uint8_t>(random());
    }
    return bytes;
}

// Every length around the word and fold boundaries, at every alignment, with a carried-in sum.
TEST(ByteSum16, MatchesTheBytewiseSumAtEveryLengthAndAlignment)
{
    const std::vector<std::uint8_t> bytes = RandomBytes(2 * 1024 + 64, 7);
    for (std::size_t offset = 0; offset < 8; ++offset)
    {
        // Sizes step by 1 up to 63, then by 61 (64, 125, ...), until the span would pass the
        // 2112-byte buffer.
        for (std::size_t size = 0; offset + size <= bytes.size(); size += size < 64 ? 1 : 61)
        {
            const std::uint8_t* data = bytes.data() + offset;
            // The carried-in 0xFFF0 sits near the top of 16 bits, so even short inputs wrap.
            ASSERT_EQ(Torva::ByteSum16(data, size, 0xFFF0), ReferenceSum(data, size, 0xFFF0))
                << "offset " << offset << " size " << size;
        }
    }
}

// All-0xFF bytes fill the lanes fastest: a missed fold would lose carries.
TEST(ByteSum16, KeepsEveryCarryOfAFullFrameOfMaximalBytes)
{
    for (std::size_t size : {1023u, 1024u, 1025u, 8191u, 49152u, 65536u + 3u})
    {
        const std::vector<std::uint8_t> bytes(size, 0xFF);
        // For example, 1024 bytes of 0xFF sum to 261120, which modulo 65536 is 0xFC00.
        EXPECT_EQ(Torva::ByteSum16(bytes.data(), size), ReferenceSum(bytes.data(), size, 0)) << size;
    }
}

TEST(ByteSum16, SplittingTheInputAnywhereGivesTheSameSum)
{
    const std::vector<std::uint8_t> bytes = RandomBytes(49152, 11);
    const std::uint16_t whole = Torva::ByteSum16(bytes.data(), bytes.size());
    for (std::size_t split : {0u, 1u, 7u, 8u, 1000u, 49151u})
    {
        const std::uint16_t first = Torva::ByteSum16(bytes.data(), split);
        // The remainder's sum, seeded with the first part's sum, must equal the whole. Splits 0
        // and 49151 give an empty first part and a one-byte tail.
        EXPECT_EQ(Torva::ByteSum16(bytes.data() + split, bytes.size() - split, first), whole) << split;
    }
}

} // namespace

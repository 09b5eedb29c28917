/*
 * Checks Torva::Crc16 against fixed values and against the byte-wise reference in tests/support.
 * Inputs cover nine ASCII digits, empty input, the header of an example frame, every short length
 * at 8 offsets, long random runs with random seeds, and a split input. Empty input returns the
 * seed (0xFFFF by default), which lets a CRC be carried from one piece to the next.
 */
#include "message-core/Crc16.h"

#include "tests/support/Crc16Reference.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace
{

using Bytes = std::vector<std::uint8_t>;

TEST(Crc16, CheckValueOverDigits)
{
    const Bytes digits{'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(Torva::Crc16(digits.data(), digits.size()), 0x29B1);
    // The same fixed value is required of the reference too, so it cannot merely agree with a
    // wrong implementation.
    EXPECT_EQ(Frelk::Test::CCrc16Reference().Compute(digits.data(), digits.size()), 0x29B1);
}

TEST(Crc16, EmptyInputIsTheInitialValue)
{
    // With size 0 no byte is read, so a null pointer is allowed; the result is the default or
    // given seed.
    EXPECT_EQ(Torva::Crc16(nullptr, 0), 0xFFFF);
    EXPECT_EQ(Torva::Crc16(nullptr, 0, 0x1234), 0x1234);
}

TEST(Crc16, ClosesTheExampleFrame)
{
    const Bytes header{0, 0, 0, 0x12, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0, 0};
    // These 16 bytes are the header of the QryVersion frame in PortTest, which ends in the CRC
    // bytes 0x47 0xD3.
    EXPECT_EQ(Torva::Crc16(header.data(), header.size()), 0x47D3);
}

// Every length up to a few blocks of eight, at every alignment, and a long random run.
TEST(Crc16, MatchesByteWiseReferenceOnRandomData)
{
    const Frelk::Test::CCrc16Reference reference;
    std::mt19937 rng(1);
    Bytes data(70000);
    for (auto& b : data)
    {
        b = static_cast<std::uint8_t>(rng());
    }
    for (std::size_t offset = 0; offset < 8; ++offset)
    {
        for (std::size_t size = 0; size <= 40; ++size)
        {
            // Starting at offsets 0..7 pairs every pointer alignment with every short length.
            ASSERT_EQ(Torva::Crc16(data.data() + offset, size), reference.Compute(data.data() + offset, size))
                << "offset " << offset << " size " << size;
        }
    }
    for (int round = 0; round < 200; ++round)
    {
        const std::size_t offset = rng() % 64;
        // offset < 64 and size < 70000 - offset keep each range inside the data; the random seed
        // checks that any initial value carries through.
        const std::size_t size = rng() % (data.size() - offset);
        const auto seed = static_cast<std::uint16_t>(rng());
        ASSERT_EQ(Torva::Crc16(data.data() + offset, size, seed),
                  reference.Compute(data.data() + offset, size, seed))
            << "offset " << offset << " size " << size;
    }
}

TEST(Crc16, ContinuesAcrossPieces)
{
    std::mt19937 rng(2);
    Bytes data(1000);
    for (auto& b : data)
    {
        b = static_cast<std::uint8_t>(rng());
    }
    const std::uint16_t whole = Torva::Crc16(data.data(), data.size());
    for (std::size_t split : {0u, 1u, 7u, 8u, 9u, 500u, 999u, 1000u})
    {
        const std::uint16_t first = Torva::Crc16(data.data(), split);
        // Seeding the second piece with the first piece's CRC must reproduce the whole CRC. Splits
        // 0 and 1000 leave one piece empty.
        EXPECT_EQ(Torva::Crc16(data.data() + split, data.size() - split, first), whole) << split;
    }
}

} // namespace

/*
 * Tests the bit reader and writer against a bit-by-bit model in which bits run most significant
 * first, so multi-byte words come out big-endian. Fixed cases pin down word order, nibble reads
 * and the accessors for position, data and size in bits. Seeded random rounds compare GetBits,
 * PeekBits and PutBitsAt with ModelRead and SetBitAt at every alignment. Past-end cases check four
 * things: a read or write that does not fit moves no data and yields zero, the position clamps to
 * the stream size, the overrun flag stays set, and peeks neither move nor mark the stream. A round
 * trip ties the writer to the reader at every bit offset.
 */
#include "message-core/BitStream.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace
{

using Torva::CBitStreamI;
using Torva::CBitStreamO;
using Bytes = std::vector<std::uint8_t>;

// Bit p lives in byte p / 8 at bit 7 - p % 8.
bool BitAt(const Bytes& bytes, std::uint32_t p)
{
    return ((bytes[p / 8] >> (7 - p % 8)) & 1u) != 0;
}

void SetBitAt(Bytes& bytes, std::uint32_t p, bool bit)
{
    // The mask is 0x80 shifted right by p % 8. For example, p = 12 gives 0x08 in byte 1, which is
    // the same bit BitAt reads.
    const auto mask = static_cast<std::uint8_t>(0x80u >> (p % 8));
    // Setting ORs the mask in and clearing ANDs with its complement, so the other seven bits of
    // the byte keep their values.
    bytes[p / 8] = static_cast<std::uint8_t>(bit ? bytes[p / 8] | mask : bytes[p / 8] & ~mask);
}

// Shifts in n bits one at a time, with the first bit ending up highest. For example, {0xA5} with p
// = 2 and n = 3 reads bits 1, 0, 0 and gives 4; n = 0 gives 0.
std::uint32_t ModelRead(const Bytes& bytes, std::uint32_t p, unsigned n)
{
    std::uint32_t value = 0;
    for (unsigned i = 0; i < n; ++i)
    {
        value = (value << 1) | (BitAt(bytes, p + i) ? 1u : 0u);
    }
    return value;
}

// A seeded generator makes every run identical; each byte keeps the low 8 bits of one draw.
Bytes RandomBytes(std::mt19937& rng, std::size_t n)
{
    Bytes bytes(n);
    for (auto& b : bytes)
    {
        b = static_cast<std::uint8_t>(rng());
    }
    return bytes;
}

// Two GetU16 calls consume the same 32 bits as one GetU32, with the first byte most significant.
// Reading exactly to the end is not an overrun.
TEST(BitStreamI, ReadsBigEndianWords)
{
    const Bytes bytes{0x12, 0x34, 0x56, 0x78};
    CBitStreamI halves(bytes.data(), 32);
    EXPECT_EQ(halves.GetU16(), 0x1234);
    EXPECT_EQ(halves.GetU16(), 0x5678);
    CBitStreamI whole(bytes.data(), 32);
    EXPECT_EQ(whole.GetU32(), 0x12345678u);
    EXPECT_EQ(whole.GetPos(), 32u);
    EXPECT_FALSE(whole.HasOverrun());
}

// After two 4-bit reads the position is 8, so GetU8 starts on a byte boundary and reads the whole
// second byte.
TEST(BitStreamI, NibblesThenNextWholeByte)
{
    const Bytes bytes{0xA5, 0x3C};
    CBitStreamI stream(bytes.data(), 16);
    EXPECT_EQ(stream.GetBits(4), 0xAu);
    EXPECT_EQ(stream.GetBits(4), 0x5u);
    EXPECT_EQ(stream.GetU8(), 0x3C);
}

TEST(BitStreamI, GetBitsMatchesBitModelAtEveryAlignment)
{
    std::mt19937 rng(7);
    const Bytes bytes = RandomBytes(rng, 64);
    for (int round = 0; round < 2000; ++round)
    {
        // n is 1..8 and pos is at most 512 - n, so the last draw ends exactly at the buffer end.
        // For example, n = 8 allows pos up to 504.
        const unsigned n = 1 + rng() % 8;
        const std::uint32_t pos = rng() % (64 * 8 - n + 1);
        // Each round uses a fresh stream, so the position check proves GetBits advances by exactly
        // n from the seeked position.
        CBitStreamI stream(bytes.data(), 64 * 8);
        stream.Seek(pos);
        ASSERT_EQ(stream.GetBits(n), ModelRead(bytes, pos, n)) << "pos " << pos << " n " << n;
        ASSERT_EQ(stream.GetPos(), pos + n);
    }
}

TEST(BitStreamI, PeekBitsMatchesBitModelAndKeepsPosition)
{
    std::mt19937 rng(11);
    const Bytes bytes = RandomBytes(rng, 64);
    CBitStreamI stream(bytes.data(), 64 * 8);
    stream.Seek(13);
    for (int round = 0; round < 2000; ++round)
    {
        // n may be 0, and may be as wide as the 32-bit result; a zero-width peek must give 0, as
        // ModelRead does.
        const unsigned n = rng() % 33;
        const std::uint32_t pos = rng() % (64 * 8 - n + 1);
        // PeekBits takes an absolute position, not one relative to the stream's own position of
        // 13, and that position must survive all 2000 peeks.
        ASSERT_EQ(stream.PeekBits(pos, n), ModelRead(bytes, pos, n)) << "pos " << pos << " n " << n;
    }
    EXPECT_EQ(stream.GetPos(), 13u);
}

TEST(BitStreamI, PeekLastTwoBytesOfTwentyByteBuffer)
{
    Bytes bytes(20, 0);
    bytes[18] = 0xBE;
    bytes[19] = 0xEF;
    CBitStreamI stream(bytes.data(), 20 * 8);
    stream.GetU32();
    // 20 bytes are 160 bits, so GetSize() - 16 = 144 is byte 18. The peek ignores the 32 bits
    // already read.
    EXPECT_EQ(stream.PeekBits(stream.GetSize() - 16, 16), 0xBEEFu);
    EXPECT_EQ(stream.GetPos(), 32u);
}

TEST(BitStreamI, SeekReturnsPreviousPosition)
{
    const Bytes bytes(8, 0);
    CBitStreamI stream(bytes.data(), 64);
    // Seek returns the position it leaves: 0 on the first call, then 40.
    EXPECT_EQ(stream.Seek(40), 0u);
    EXPECT_EQ(stream.Seek(8), 40u);
    EXPECT_EQ(stream.GetPos(), 8u);
    EXPECT_EQ(stream.GetData(), bytes.data());
    // GetSize reports the bit count given to the constructor, not a byte count.
    EXPECT_EQ(stream.GetSize(), 64u);
}

// Each read starts at a position and asks for more bits than remain in a 3-byte buffer; it
// takes nothing, not even the bits that are there.
struct ReadPastEnd
{
    const char* name;
    std::uint32_t start;
    // 8 selects GetU8, 16 selects GetU16, and any other value falls through to GetU32.
    int width;
};

class BitStreamIPastEnd : public testing::TestWithParam<ReadPastEnd>
{
};

TEST_P(BitStreamIPastEnd, RefusesYieldsZeroAndRemembers)
{
    const ReadPastEnd& c = GetParam();
    const Bytes bytes{0xFF, 0xFF, 0xFF}; // exact size: any stray read is caught by ASan
    CBitStreamI stream(bytes.data(), 24);
    // Seeking to 24, exactly the end, is allowed; the assertion below confirms no overrun yet.
    stream.Seek(c.start);
    ASSERT_FALSE(stream.HasOverrun());
    const std::uint32_t value = c.width == 8    ? stream.GetU8()
                                : c.width == 16 ? stream.GetU16()
                                                : stream.GetU32();
    EXPECT_TRUE(stream.HasOverrun());
    // A refused read leaves the position at the stream end whatever the start was, even 0 in
    // U32ThreeBytesLeft.
    EXPECT_EQ(stream.GetPos(), 24u);
    EXPECT_EQ(value, 0u);
    // Once set, the overrun flag stays set and later reads keep returning 0.
    EXPECT_EQ(stream.GetU8(), 0u);
    EXPECT_TRUE(stream.HasOverrun());
}

// The lambda turns each case's name into the test name, so names must be unique identifiers.
INSTANTIATE_TEST_SUITE_P(Cases, BitStreamIPastEnd,
                         testing::Values(ReadPastEnd{"U8AtEnd", 24, 8}, ReadPastEnd{"U8Straddling", 20, 8},
                                         ReadPastEnd{"U16OneByteLeft", 16, 16},
                                         ReadPastEnd{"U32ThreeBytesLeft", 0, 32},
                                         ReadPastEnd{"U32NothingLeft", 24, 32}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BitStreamI, PeekPastEndYieldsZeroWithoutOverflow)
{
    const Bytes bytes{0xFF, 0xFF};
    CBitStreamI stream(bytes.data(), 16);
    EXPECT_EQ(stream.PeekBits(8, 16), 0u);
    // 0xFFFFFFF8 + 16 would wrap to 8 in 32-bit arithmetic, and this peek must still count as past
    // the end.
    EXPECT_EQ(stream.PeekBits(0xFFFFFFF8u, 16), 0u);
    // A zero-width peek at the end position is not past the end and yields 0.
    EXPECT_EQ(stream.PeekBits(16, 0), 0u);
    EXPECT_FALSE(stream.HasOverrun()); // peeking never moves or marks the stream
}

TEST(BitStreamI, SeekPastEndClampsAndMarksOverrun)
{
    const Bytes bytes(4, 0);
    CBitStreamI stream(bytes.data(), 32);
    stream.Seek(32);
    EXPECT_FALSE(stream.HasOverrun());
    // 33 is one bit past the 32-bit size, so the position clamps to 32 and the flag is set.
    stream.Seek(33);
    EXPECT_TRUE(stream.HasOverrun());
    EXPECT_EQ(stream.GetPos(), 32u);
}

TEST(BitStreamO, WritesBigEndianWords)
{
    Bytes bytes(7, 0);
    CBitStreamO stream(bytes.data(), 7 * 8);
    // Each Put writes its bytes high first, back to back, filling all 56 bits.
    stream.PutU8(0x01);
    stream.PutU16(0x0203);
    stream.PutU32(0x04050607);
    EXPECT_EQ(bytes, (Bytes{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(stream.GetPos(), 56u);
    EXPECT_FALSE(stream.HasOverrun());
}

TEST(BitStreamO, PatchedLengthFillsFirstWordAndKeepsPosition)
{
    Bytes bytes(10, 0xEE);
    CBitStreamO stream(bytes.data(), 10 * 8);
    // Reserves the 4-byte length word, writes the body, then patches the byte count into bit 0.
    // The patch leaves the position at 80 and overwrites all of the 0xEE in the first word.
    stream.Seek(32);
    stream.PutU32(0xA1A2A3A4);
    stream.PutU16(0xB1B2);
    stream.PutBitsAt(0, stream.GetPos() / 8, 32);
    EXPECT_EQ(bytes, (Bytes{0, 0, 0, 10, 0xA1, 0xA2, 0xA3, 0xA4, 0xB1, 0xB2}));
    EXPECT_EQ(stream.GetPos(), 80u);
}

TEST(BitStreamO, UnalignedByteKeepsNeighbouringBits)
{
    Bytes bytes{0xFF, 0xFF};
    CBitStreamO stream(bytes.data(), 16);
    // At bit 4 the byte spans two bytes: the high nibble of byte 0 and the low nibble of byte 1
    // keep their 1 bits, giving 0xF0 0x0F.
    stream.Seek(4);
    stream.PutU8(0x00);
    EXPECT_EQ(bytes, (Bytes{0xF0, 0x0F}));
    EXPECT_EQ(stream.GetPos(), 12u);
}

TEST(BitStreamO, PutBitsAtChangesOnlyTargetedBits)
{
    std::mt19937 rng(3);
    for (int round = 0; round < 2000; ++round)
    {
        Bytes bytes = RandomBytes(rng, 16);
        Bytes expected = bytes;
        const unsigned n = 1 + rng() % 32;
        // pos keeps the n-bit field inside the 128 bits; value has 32 random bits, of which only
        // the low n count.
        const std::uint32_t pos = rng() % (16 * 8 - n + 1);
        const std::uint32_t value = static_cast<std::uint32_t>(rng());
        for (unsigned i = 0; i < n; ++i)
        {
            // Field bit i is value bit n - 1 - i, so the highest of the n bits goes first. For
            // example, n = 3 and value 0b110 set pos and pos + 1 and clear pos + 2.
            SetBitAt(expected, pos + i, ((value >> (n - 1 - i)) & 1u) != 0);
        }
        CBitStreamO stream(bytes.data(), 16 * 8);
        stream.PutBitsAt(pos, value, n);
        ASSERT_EQ(bytes, expected) << "pos " << pos << " n " << n;
        // PutBitsAt writes at its own position and never moves the stream.
        ASSERT_EQ(stream.GetPos(), 0u);
    }
}

TEST(BitStreamO, RoundTripsThroughReaderAtAnyOffset)
{
    // Offsets 0..7 cover every bit alignment. At offset 7 the 56 written bits end at bit 63, still
    // inside the 64.
    for (std::uint32_t offset = 0; offset < 8; ++offset)
    {
        Bytes bytes(8, 0x5A);
        CBitStreamO out(bytes.data(), 64);
        out.Seek(offset);
        out.PutU8(0xC3);
        out.PutU16(0xBEEF);
        out.PutU32(0x80000001);
        CBitStreamI in(bytes.data(), 64);
        in.Seek(offset);
        EXPECT_EQ(in.GetU8(), 0xC3) << offset;
        EXPECT_EQ(in.GetU16(), 0xBEEF) << offset;
        EXPECT_EQ(in.GetU32(), 0x80000001u) << offset;
    }
}

// The stream covers the first 3 bytes of a 4-byte buffer; the fourth is a guard.
TEST(BitStreamO, WritesPastEndAreRefusedAndLeaveTheGuard)
{
    Bytes bytes{0, 0, 0, 0xAA};
    CBitStreamO stream(bytes.data(), 24);
    stream.PutU16(0x1122);
    // This needs 16 bits with only 8 left, so it writes nothing: byte 2 stays 0, the position
    // clamps to 24 and the flag is set.
    stream.PutU16(0x3344);
    EXPECT_TRUE(stream.HasOverrun());
    EXPECT_EQ(stream.GetPos(), 24u);
    // 20 + 8 passes the end, 0xFFFFFFF0 + 32 wraps, and PutU8 at 24 has no room, so none of these
    // writes touches byte 2 or the guard.
    stream.PutBitsAt(20, 0xFF, 8);
    stream.PutBitsAt(0xFFFFFFF0u, 0xFF, 32);
    stream.PutU8(0x55);
    EXPECT_EQ(bytes, (Bytes{0x11, 0x22, 0x00, 0xAA}));
}

TEST(BitStreamO, PutBitsAtPastEndMarksOverrun)
{
    Bytes bytes(2, 0);
    CBitStreamO stream(bytes.data(), 16);
    // 8 + 8 ends exactly at 16 and fits; the next write at 9 needs bit 16. It is refused whole and
    // leaves byte 1 at 0xFF from the first write.
    stream.PutBitsAt(8, 0xFF, 8);
    EXPECT_FALSE(stream.HasOverrun());
    stream.PutBitsAt(9, 0xFF, 8);
    // The overrun flag is set even though PutBitsAt never moves the position.
    EXPECT_TRUE(stream.HasOverrun());
    EXPECT_EQ(bytes, (Bytes{0x00, 0xFF}));
}

} // namespace

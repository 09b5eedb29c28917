/*
 * Checks the field codec that writes 16-bit, 32-bit and byte-array fields either plain or packed
 * seven bits per byte, and the MIDI stream views that do the packing over a bit stream. A table of
 * examples pairs each value with its plain and seven-bit wire bytes. Parameterised suites combine
 * every example with both modes and check the exact bytes written, the bytes read back, stream
 * positions, and overrun on buffers one byte short. Further tests cover encoded sizes for arrays
 * of 0 to 64 bytes, random round trips, the decode capacity limit, length overflow, the per-thread
 * decode buffer and bit order inside the MIDI views.
 */
#include "message-core/FieldCodec.h"
#include "message-core/MIDIStream.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <random>
#include <thread>
#include <vector>

namespace
{

using Torva::CBitStreamI;
using Torva::CBitStreamO;
using Torva::CMIDIStreamI;
using Torva::CMIDIStreamO;
using Bytes = std::vector<std::uint8_t>;

// Selects which codec call WriteExample and ExpectReadsBack make for an example.
enum class Kind
{
    Word16,
    Word32,
    Array,
};

// One field value with its plain and 7-bit wire forms.
struct CodecExample
{
    // Prefix of the generated test names.
    const char* name;
    Kind kind;
    std::uint32_t value; // Word16 and Word32
    Bytes array;         // Array
    // Expected bytes when sevenBit is false; the seven-bit size is the plain bit count rounded up
    // to whole seven-bit bytes, e.g. 2 bytes = 16 bits need 3 bytes and 7 bytes = 56 bits need 8.
    Bytes plain;
    Bytes sevenBit;
};

// Writes the example's value with the codec call for its kind; the 16-bit case narrows value, so
// only its low 16 bits are written.
void WriteExample(const CodecExample& e, bool sevenBit, CBitStreamO& stream)
{
    switch (e.kind)
    {
    case Kind::Word16:
        Torva::WriteField16(sevenBit, stream, static_cast<std::uint16_t>(e.value));
        break;
    case Kind::Word32:
        Torva::WriteField32(sevenBit, stream, e.value);
        break;
    case Kind::Array:
        Torva::WriteFieldBytes(sevenBit, stream, e.array.data(), static_cast<std::uint32_t>(e.array.size()));
        break;
    }
}

// Reads one field of the example's kind and compares it with the expected value; for arrays the
// length comes from the example, since the read call takes it as an argument rather than finding
// it on the wire.
void ExpectReadsBack(const CodecExample& e, bool sevenBit, CBitStreamI& stream)
{
    switch (e.kind)
    {
    case Kind::Word16:
        EXPECT_EQ(Torva::ReadField16(sevenBit, stream), e.value);
        break;
    case Kind::Word32:
        EXPECT_EQ(Torva::ReadField32(sevenBit, stream), e.value);
        break;
    case Kind::Array:
    {
        const auto n = static_cast<std::uint32_t>(e.array.size());
        const std::uint8_t* bytes = Torva::ReadFieldBytes(sevenBit, stream, n);
        // ASSERT returns from this helper only, so the comparison below is skipped when the read
        // fails.
        ASSERT_NE(bytes, nullptr);
        EXPECT_EQ(Bytes(bytes, bytes + n), e.array);
        break;
    }
    }
}

// Each parameter is an example paired with the mode; Wire picks the expected bytes for that mode.
class FieldCodecExamples : public testing::TestWithParam<std::tuple<CodecExample, bool>>
{
protected:
    const CodecExample& Example() const { return std::get<0>(GetParam()); }
    bool SevenBit() const { return std::get<1>(GetParam()); }
    const Bytes& Wire() const { return SevenBit() ? Example().sevenBit : Example().plain; }
};

// Written after a one-byte prefix into a buffer of FF, so the field is checked at a non-zero
// position and the bytes after it must survive.
TEST_P(FieldCodecExamples, WritesExactBytes)
{
    Bytes buffer(1 + Wire().size() + 2, 0xFF);
    CBitStreamO stream(buffer.data(), static_cast<std::uint32_t>(buffer.size() * 8));
    stream.PutU8(0x42);
    WriteExample(Example(), SevenBit(), stream);
    EXPECT_FALSE(stream.HasOverrun());
    // The field must advance the stream by exactly its wire size, starting at bit 8 after the
    // prefix.
    EXPECT_EQ(stream.GetPos(), 8 * (1 + Wire().size()));
    Bytes expected{0x42};
    expected.insert(expected.end(), Wire().begin(), Wire().end());
    // The two trailing bytes are never written and must still hold FF.
    expected.insert(expected.end(), {0xFF, 0xFF});
    EXPECT_EQ(buffer, expected);
}

TEST_P(FieldCodecExamples, ReadsExactBytes)
{
    Bytes buffer{0x42};
    buffer.insert(buffer.end(), Wire().begin(), Wire().end());
    CBitStreamI stream(buffer.data(), static_cast<std::uint32_t>(buffer.size() * 8));
    EXPECT_EQ(stream.GetU8(), 0x42);
    ExpectReadsBack(Example(), SevenBit(), stream);
    // The read must consume the whole field and stop exactly at the end of the buffer.
    EXPECT_EQ(stream.GetPos(), buffer.size() * 8);
    EXPECT_FALSE(stream.HasOverrun());
}

// A separate fixture so it can be instantiated with only the non-empty examples; end() - 1 on an
// empty wire form would fall before begin().
class FieldCodecTruncated : public FieldCodecExamples
{
};

// A field cut short by one byte is refused within the buffer.
TEST_P(FieldCodecTruncated, ReadOverruns)
{
    // Holds every byte of the field but the last, so the read always needs one more byte than the
    // stream has.
    const Bytes buffer(Wire().begin(), Wire().end() - 1);
    CBitStreamI stream(buffer.data(), static_cast<std::uint32_t>(buffer.size() * 8));
    switch (Example().kind)
    {
    case Kind::Word16:
        // A failed read yields zero for values and nullptr for arrays, checked together with the
        // overrun flag below.
        EXPECT_EQ(Torva::ReadField16(SevenBit(), stream), 0);
        break;
    case Kind::Word32:
        EXPECT_EQ(Torva::ReadField32(SevenBit(), stream), 0u);
        break;
    case Kind::Array:
        EXPECT_EQ(
            Torva::ReadFieldBytes(SevenBit(), stream, static_cast<std::uint32_t>(Example().array.size())),
            nullptr);
        break;
    }
    EXPECT_TRUE(stream.HasOverrun());
}

// A field one byte too long for its buffer writes nothing past the stream's end.
TEST_P(FieldCodecTruncated, WriteOverrunsAndKeepsGuard)
{
    // The buffer has room for the whole field but the stream is told one byte less, so the last
    // byte acts as a guard that must stay FF.
    Bytes buffer(Wire().size(), 0xFF);
    const auto limit = static_cast<std::uint32_t>(Wire().size() - 1);
    CBitStreamO stream(buffer.data(), limit * 8);
    WriteExample(Example(), SevenBit(), stream);
    EXPECT_TRUE(stream.HasOverrun());
    EXPECT_EQ(buffer.back(), 0xFF);
}

const CodecExample Examples[] = {
    {"Word16", Kind::Word16, 0xABCD, {}, {0xAB, 0xCD}, {0x55, 0x73, 0x20}},
    {"Word32", Kind::Word32, 0x12345678, {}, {0x12, 0x34, 0x56, 0x78}, {0x09, 0x0D, 0x0A, 0x67, 0x40}},
    {"TwoBytes", Kind::Array, 0, {0x12, 0x34}, {0x12, 0x34}, {0x09, 0x0D, 0x00}},
    {"ThreeBytes", Kind::Array, 0, {0xFF, 0x00, 0x80}, {0xFF, 0x00, 0x80}, {0x7F, 0x40, 0x10, 0x00}},
    {"SevenFF", Kind::Array, 0, Bytes(7, 0xFF), Bytes(7, 0xFF), Bytes(8, 0x7F)},
    {"Empty", Kind::Array, 0, {}, {}, {}},
};

// Builds names such as Word16SevenBit or EmptyPlain from the example name and the mode.
std::string ExampleName(const testing::TestParamInfo<std::tuple<CodecExample, bool>>& info)
{
    return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "SevenBit" : "Plain");
}

// Drops examples with no plain bytes, which here is only Empty, since the truncation tests cannot
// shorten it.
std::vector<CodecExample> NonEmptyExamples()
{
    std::vector<CodecExample> examples;
    for (const CodecExample& e : Examples)
    {
        if (!e.plain.empty())
        {
            examples.push_back(e);
        }
    }
    return examples;
}

INSTANTIATE_TEST_SUITE_P(Table, FieldCodecExamples,
                         testing::Combine(testing::ValuesIn(Examples), testing::Bool()), ExampleName);
INSTANTIATE_TEST_SUITE_P(Table, FieldCodecTruncated,
                         testing::Combine(testing::ValuesIn(NonEmptyExamples()), testing::Bool()),
                         ExampleName);

TEST(FieldCodec, SevenBitArraysRoundTripInTheExpectedSize)
{
    // A fixed seed keeps the random data the same on every run.
    std::mt19937 rng(5);
    for (std::uint32_t n = 0; n <= 64; ++n)
    {
        Bytes data(n);
        for (auto& b : data)
        {
            b = static_cast<std::uint8_t>(rng());
        }
        // Rounds 8n bits up to whole seven-bit bytes: n = 2 gives (16 + 6) / 7 = 3, n = 7 gives 62
        // / 7 = 8.
        const std::uint32_t encoded = (8 * n + 6) / 7;
        Bytes buffer(encoded + 3, 0xFF);
        CBitStreamO out(buffer.data(), static_cast<std::uint32_t>(buffer.size() * 8));
        Torva::WriteFieldBytes(true, out, data.data(), n);
        // The 16-bit field after the array takes 3 more bytes, which the buffer size and the
        // position check allow for; reading it back shows the array ended on a byte boundary.
        Torva::WriteField16(true, out, 0x1234);
        ASSERT_EQ(out.GetPos(), 8 * (encoded + 3)) << n;
        // Every byte, including the one holding the array's padding bits, is written, so none may
        // keep the initial FF top bit.
        for (std::uint8_t byte : buffer)
        {
            ASSERT_EQ(byte & 0x80, 0) << n;
        }
        CBitStreamI in(buffer.data(), static_cast<std::uint32_t>(buffer.size() * 8));
        const std::uint8_t* decoded = Torva::ReadFieldBytes(true, in, n);
        ASSERT_NE(decoded, nullptr);
        EXPECT_EQ(Bytes(decoded, decoded + n), data) << n;
        // The decode consumes the padded last byte too, leaving the stream at the start of the
        // next field.
        EXPECT_EQ(in.GetPos(), 8 * encoded) << n;
        EXPECT_EQ(Torva::ReadField16(true, in), 0x1234) << n;
    }
}

TEST(FieldCodec, SevenBitValuesRoundTrip)
{
    std::mt19937 rng(9);
    for (int round = 0; round < 500; ++round)
    {
        const auto word = static_cast<std::uint16_t>(rng());
        const auto dword = static_cast<std::uint32_t>(rng());
        // 3 bytes for the 16-bit field plus 5 for the 32-bit field fill the 8 bytes exactly.
        Bytes buffer(8, 0xFF);
        CBitStreamO out(buffer.data(), 64);
        Torva::WriteField16(true, out, word);
        Torva::WriteField32(true, out, dword);
        ASSERT_EQ(out.GetPos(), 64u);
        CBitStreamI in(buffer.data(), 64);
        ASSERT_EQ(Torva::ReadField16(true, in), word);
        ASSERT_EQ(Torva::ReadField32(true, in), dword);
    }
}

TEST(FieldCodec, ReadersIgnoreTheTopBitOfSevenBitBytes)
{
    // Each byte is the table's seven-bit form of 0xABCD with its top bit set.
    const Bytes withTopBits{0xD5, 0xF3, 0xA0};
    CBitStreamI stream(withTopBits.data(), 24);
    EXPECT_EQ(Torva::ReadField16(true, stream), 0xABCD);
}

TEST(FieldCodec, PlainArrayPointsIntoTheFrame)
{
    const Bytes buffer{1, 2, 3, 4, 5};
    CBitStreamI stream(buffer.data(), 40);
    stream.GetU8();
    // Plain arrays are not copied: the result points at the bytes in the source buffer, just past
    // the one-byte prefix.
    EXPECT_EQ(Torva::ReadFieldBytes(false, stream, 3), buffer.data() + 1);
    EXPECT_EQ(stream.GetPos(), 32u);
}

TEST(FieldCodec, EmptyArrayIsAValidPointerAndConsumesNothing)
{
    const Bytes buffer{1, 2};
    for (const bool sevenBit : {false, true})
    {
        CBitStreamI stream(buffer.data(), 16);
        stream.GetU8();
        EXPECT_NE(Torva::ReadFieldBytes(sevenBit, stream, 0), nullptr) << sevenBit;
        EXPECT_EQ(stream.GetPos(), 8u) << sevenBit;
        EXPECT_FALSE(stream.HasOverrun()) << sevenBit;
    }
}

TEST(FieldCodec, SevenBitArrayUpToDecodeCapacity)
{
    // Seven-bit arrays are decoded into a buffer of this many bytes; plain arrays need none.
    const std::uint32_t limit = Torva::SevenBitDecodeCapacity;
    Bytes data(limit + 1, 0x3C);
    // Encodes one byte more than the capacity, so the stream holds enough data for both reads
    // below and only the capacity can refuse the longer one.
    Bytes buffer((8 * (limit + 1) + 6) / 7, 0);
    CBitStreamO out(buffer.data(), static_cast<std::uint32_t>(buffer.size() * 8));
    Torva::WriteFieldBytes(true, out, data.data(), limit + 1);
    ASSERT_FALSE(out.HasOverrun());

    CBitStreamI full(buffer.data(), static_cast<std::uint32_t>(buffer.size() * 8));
    const std::uint8_t* decoded = Torva::ReadFieldBytes(true, full, limit);
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(Bytes(decoded, decoded + limit), Bytes(limit, 0x3C));

    CBitStreamI tooLong(buffer.data(), static_cast<std::uint32_t>(buffer.size() * 8));
    // Refused with overrun even though all the encoded bytes are present.
    EXPECT_EQ(Torva::ReadFieldBytes(true, tooLong, limit + 1), nullptr);
    EXPECT_TRUE(tooLong.HasOverrun());
}

TEST(FieldCodec, HugeArrayLengthsAreRefusedWithoutWrapping)
{
    Bytes buffer(16, 0);
    CBitStreamI in(buffer.data(), 16 * 8);
    // 0x20000001 bytes are 0x100000008 bits, which in 32 bits would wrap to 8 bits and fit the
    // 16-byte buffer; the read must still refuse.
    EXPECT_EQ(Torva::ReadFieldBytes(false, in, 0x20000001u), nullptr);
    EXPECT_TRUE(in.HasOverrun());
    CBitStreamO out(buffer.data(), 16 * 8);
    Torva::WriteFieldBytes(true, out, buffer.data(), 0x20000001u);
    EXPECT_TRUE(out.HasOverrun());
    // The refused write must leave the buffer untouched.
    EXPECT_EQ(buffer, Bytes(16, 0));
}

// Eight-bit fields have no 7-bit form: between 7-bit fields they stay one plain byte.
TEST(FieldCodec, PlainByteBetweenSevenBitFields)
{
    // 3 bytes for the 16-bit field, one plain byte, then 5 for the 32-bit field.
    Bytes buffer(9, 0);
    CBitStreamO out(buffer.data(), 72);
    Torva::WriteField16(true, out, 0xABCD);
    out.PutU8(0xFE);
    Torva::WriteField32(true, out, 0x12345678);
    EXPECT_EQ(buffer, (Bytes{0x55, 0x73, 0x20, 0xFE, 0x09, 0x0D, 0x0A, 0x67, 0x40}));
}

TEST(FieldCodec, SevenBitDecodeBufferIsPerThread)
{
    // The seven-bit form of 12 34 from the table; the other thread decodes the ThreeBytes example.
    const Bytes encoded{0x09, 0x0D, 0x00};
    CBitStreamI mine(encoded.data(), 24);
    const std::uint8_t* myBuffer = Torva::ReadFieldBytes(true, mine, 2);
    const std::uint8_t* otherBuffer = nullptr;
    std::thread(
        [&]
        {
            const Bytes other{0x7F, 0x40, 0x10, 0x00};
            CBitStreamI theirs(other.data(), 32);
            otherBuffer = Torva::ReadFieldBytes(true, theirs, 3);
        })
        .join();
    ASSERT_NE(myBuffer, nullptr);
    // The pointers differ and the first result still holds its bytes after the other thread's
    // decode, so one thread's decode does not overwrite another's.
    EXPECT_NE(myBuffer, otherBuffer);
    EXPECT_EQ(Bytes(myBuffer, myBuffer + 2), (Bytes{0x12, 0x34}));
}

TEST(MIDIStream, PacksSevenBitsPerByteFromBitSix)
{
    Bytes buffer(3, 0xFF);
    CBitStreamO bits(buffer.data(), 24);
    CMIDIStreamO out(bits);
    for (int k = 0; k < 14; ++k)
    {
        // Bits fill each byte from bit 6 down to bit 0: k = 0 and k = 6 give 0x40 | 0x01 = 0x41 in
        // the first byte, k = 7 and k = 13 the same in the second, and the third byte is never
        // touched.
        out.PutBit(k == 0 || k == 6 || k == 7 || k == 13);
    }
    EXPECT_EQ(buffer, (Bytes{0x41, 0x41, 0xFF}));
    EXPECT_EQ(out.GetCount(), 14u);
    EXPECT_EQ(out.GetBytesUsed(), 2u);
    EXPECT_EQ(bits.GetPos(), 0u); // the view never moves its bit stream
}

TEST(MIDIStream, StartsAtTheBitStreamsCurrentByte)
{
    const Bytes buffer{0xEE, 0x55, 0x73, 0x20};
    CBitStreamI bits(buffer.data(), 32);
    bits.GetU8();
    CMIDIStreamI in(bits);
    // Reading zero bits returns 0 and consumes nothing.
    EXPECT_EQ(in.GetBits(0), 0u);
    // The view starts at the second byte, where the bit stream stood, so the 16 bits read are the
    // seven-bit form of 0xABCD.
    EXPECT_EQ(in.GetByte(), 0xAB);
    EXPECT_EQ(in.GetBits(8), 0xCDu);
    EXPECT_EQ(in.GetCount(), 16u);
    EXPECT_EQ(in.GetBytesUsed(), 2u);
    EXPECT_FALSE(in.HasOverrun());
}

TEST(MIDIStream, PutBitsWritesLowBitsMostSignificantFirst)
{
    Bytes buffer(5, 0);
    CBitStreamO bits(buffer.data(), 40);
    CMIDIStreamO out(bits);
    // A count of 0 writes nothing, so the count afterwards comes from the second call alone.
    out.PutBits(0xFFFF, 0);
    out.PutBits(0x12345678, 32);
    EXPECT_EQ(out.GetCount(), 32u);
    EXPECT_EQ(buffer, (Bytes{0x09, 0x0D, 0x0A, 0x67, 0x40}));
}

TEST(MIDIStream, StopsAtTheEndOfTheBuffer)
{
    Bytes buffer{0x7F, 0xAA};
    // The stream is limited to one byte while the buffer holds two, so the second byte is a guard.
    CBitStreamO outBits(buffer.data(), 8);
    CMIDIStreamO out(outBits);
    // Eight bits need two seven-bit bytes; only the first fits, so it is written as zero, the
    // overrun is flagged and the second byte keeps its value.
    out.PutByte(0x00);
    EXPECT_TRUE(out.HasOverrun());
    EXPECT_EQ(buffer, (Bytes{0x00, 0xAA}));

    CBitStreamI inBits(buffer.data(), 8);
    CMIDIStreamI in(inBits);
    // Seven bits use up the only byte without overrun; the next bit needs a second byte and sets
    // the flag.
    in.GetBits(7);
    EXPECT_FALSE(in.HasOverrun());
    EXPECT_FALSE(in.GetBit());
    EXPECT_TRUE(in.HasOverrun());
}

} // namespace

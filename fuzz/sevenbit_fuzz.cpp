// Arbitrary bytes decoded by the 7-bit field codecs, then encoded again. Input: one selector
// byte (bits 0-1: 0 a 16-bit field, 1 a 32-bit field, 2 or 3 a byte array; bits 2-4: bytes
// read plainly before the field), two bytes of
// array length (big-endian, so lengths above the decode buffer's capacity occur), then the
// bytes to decode. Checks, besides the sanitizers: a decode overruns exactly when the input is
// too short, consumes ceil(8n / 7) bytes, re-encodes to the input with bit 7 and the padding
// bits cleared, and decodes back to the same value; the plain form points into the input.
#include "fuzz/FuzzSupport.h"
#include "message-core/FieldCodec.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{

using Bytes = std::vector<std::uint8_t>;

enum class Kind
{
    Word16,
    Word32,
    Array,
};

// A decoded field: the value of a word, or the bytes of an array.
struct CField
{
    std::uint32_t Word = 0;
    Bytes Array;
};

std::uint32_t PayloadBits(Kind kind, std::uint32_t n)
{
    return kind == Kind::Word16 ? 16 : kind == Kind::Word32 ? 32 : 8 * n;
}

bool Decode(Kind kind, std::uint32_t n, Torva::CBitStreamI& stream, CField& field)
{
    switch (kind)
    {
    case Kind::Word16:
        field.Word = Torva::ReadField16(true, stream);
        break;
    case Kind::Word32:
        field.Word = Torva::ReadField32(true, stream);
        break;
    case Kind::Array:
        if (const std::uint8_t* bytes = Torva::ReadFieldBytes(true, stream, n))
        {
            field.Array.assign(bytes, bytes + n);
        }
        break;
    }
    return !stream.HasOverrun();
}

void Encode(Kind kind, const CField& field, Torva::CBitStreamO& stream)
{
    switch (kind)
    {
    case Kind::Word16:
        Torva::WriteField16(true, stream, static_cast<std::uint16_t>(field.Word));
        break;
    case Kind::Word32:
        Torva::WriteField32(true, stream, field.Word);
        break;
    case Kind::Array:
        Torva::WriteFieldBytes(true, stream, field.Array.data(),
                               static_cast<std::uint32_t>(field.Array.size()));
        break;
    }
}

// The input as an encoder writes it: bit 7 clear and the padding bits of the last byte zero.
Bytes Canonical(const std::uint8_t* wire, std::size_t encoded, std::uint32_t bits)
{
    Bytes bytes(wire, wire + encoded);
    for (auto& b : bytes)
    {
        b &= 0x7F;
    }
    const std::uint32_t padding = static_cast<std::uint32_t>(7 * encoded - bits);
    if (encoded > 0)
    {
        bytes.back() = static_cast<std::uint8_t>(bytes.back() & ~((1u << padding) - 1));
    }
    return bytes;
}

void CheckSevenBit(Kind kind, std::uint32_t n, const Bytes& input, std::size_t prefix)
{
    Torva::CBitStreamI in(input.data(), static_cast<std::uint32_t>(input.size() * 8));
    for (std::size_t i = 0; i < prefix; ++i)
    {
        in.GetU8();
    }
    const std::uint32_t bits = PayloadBits(kind, n);
    const std::size_t encoded = (std::size_t{bits} + 6) / 7;
    const bool fits =
        prefix + encoded <= input.size() && (kind != Kind::Array || n <= Torva::SevenBitDecodeCapacity);
    CField field;
    FUZZ_CHECK(Decode(kind, n, in, field) == fits);
    if (!fits)
    {
        return;
    }
    FUZZ_CHECK(in.GetPos() == 8 * (prefix + encoded));

    Bytes out(encoded + 1, 0xFF); // one guard byte
    Torva::CBitStreamO writer(out.data(), static_cast<std::uint32_t>(encoded * 8));
    Encode(kind, field, writer);
    FUZZ_CHECK(!writer.HasOverrun() && writer.GetPos() == 8 * encoded);
    FUZZ_CHECK(out.back() == 0xFF);
    out.pop_back();
    FUZZ_CHECK(out == Canonical(input.data() + prefix, encoded, bits));

    Torva::CBitStreamI again(out.data(), static_cast<std::uint32_t>(out.size() * 8));
    CField second;
    FUZZ_CHECK(Decode(kind, n, again, second));
    FUZZ_CHECK(second.Word == field.Word && second.Array == field.Array);
}

void CheckPlainArray(std::uint32_t n, const Bytes& input, std::size_t prefix)
{
    Torva::CBitStreamI in(input.data(), static_cast<std::uint32_t>(input.size() * 8));
    for (std::size_t i = 0; i < prefix; ++i)
    {
        in.GetU8();
    }
    const std::uint8_t* bytes = Torva::ReadFieldBytes(false, in, n);
    const bool fits = prefix + n <= input.size();
    FUZZ_CHECK(in.HasOverrun() == !fits);
    FUZZ_CHECK(fits ? bytes == input.data() + prefix : bytes == nullptr);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 3)
    {
        return 0;
    }
    const auto kind = static_cast<Kind>(std::min(data[0] & 3, 2));
    const std::uint32_t n = (std::uint32_t{data[1]} << 8) | data[2];
    const Bytes input(data + 3, data + size); // exact size, so a stray read is caught
    const std::size_t prefix = std::min<std::size_t>((data[0] >> 2) & 7, input.size());
    CheckSevenBit(kind, n, input, prefix);
    CheckPlainArray(n, input, prefix);
    return 0;
}

/*
 * Reads and writes 16-bit, 32-bit and byte-array fields either plainly or in the 7-bit form,
 * chosen on each call by the sevenBit flag. The 7-bit paths wrap the bit stream in a CMIDIStreamI
 * or CMIDIStreamO starting at its current position and move the payload. FinishSevenBit then pads
 * to a whole septet and seeks the bit stream past the bytes used. Decoded 7-bit arrays land in a
 * per-thread buffer of SevenBitDecodeCapacity bytes, which the next such decode on the same thread
 * overwrites; plain reads return a pointer into the stream's own buffer.
 */
#include "message-core/FieldCodec.h"

#include "message-core/MIDIStream.h"

#include <array>
#include <cstring>

namespace Torva
{

namespace
{

// Per thread, so that protocol code on an emulator thread cannot overwrite the GUI thread's array.
thread_local std::array<std::uint8_t, SevenBitDecodeCapacity> DecodeBuffer;

std::uint64_t BitsLeft(const CBitStreamI& stream)
{
    // Returned as 64 bits so that the 8ull * n products it is compared with cannot wrap.
    return stream.GetSize() - stream.GetPos();
}

std::uint64_t BitsLeft(const CBitStreamO& stream)
{
    return stream.GetSize() - stream.GetPos();
}

// Whole bytes that n payload bits take in the 7-bit form.
std::uint64_t SevenBitBytes(std::uint64_t bits)
{
    return (bits + 6) / 7;
}

unsigned PaddingBits(std::uint32_t count)
{
    // Bits needed to reach the next multiple of 7: a count of 16 gives 5, and a count of 14 gives
    // 0.
    return (7 - count % 7) % 7;
}

void PadToSeptet(CMIDIStreamI& midi)
{
    midi.GetBits(PaddingBits(midi.GetCount()));
}

void PadToSeptet(CMIDIStreamO& midi)
{
    midi.PutBits(0, PaddingBits(midi.GetCount()));
}

// Pads the 7-bit run to a whole byte and moves the bit stream past it; an overrun of the run
// becomes an overrun of the bit stream.
template <typename Stream, typename Midi> void FinishSevenBit(Stream& stream, Midi& midi, std::uint32_t start)
{
    PadToSeptet(midi);
    if (midi.HasOverrun())
    {
        stream.MarkOverrun();
        stream.Seek(stream.GetSize());
        return;
    }
    // The new position is derived from start and the run's byte count, so it always falls on a
    // whole byte.
    stream.Seek(start + 8 * midi.GetBytesUsed());
}

std::uint32_t ReadSevenBitValue(CBitStreamI& stream, unsigned bits)
{
    const std::uint32_t start = stream.GetPos();
    CMIDIStreamI midi(stream);
    const std::uint32_t value = midi.GetBits(bits);
    FinishSevenBit(stream, midi, start);
    // On overrun the value is 0, as with a refused bit stream read.
    return midi.HasOverrun() ? 0 : value;
}

void WriteSevenBitValue(CBitStreamO& stream, std::uint32_t value, unsigned bits)
{
    const std::uint32_t start = stream.GetPos();
    CMIDIStreamO midi(stream);
    midi.PutBits(value, bits);
    FinishSevenBit(stream, midi, start);
}

const std::uint8_t* ReadSevenBitBytes(CBitStreamI& stream, std::uint32_t n)
{
    // Both limits are checked before any byte is decoded. More than SevenBitDecodeCapacity bytes
    // would run past DecodeBuffer, and 10 bytes need ceil(80 / 7) = 12 bytes, that is 96 bits,
    // left in the stream. A refused read marks the overrun but leaves the position where it was.
    if (n > SevenBitDecodeCapacity || SevenBitBytes(8ull * n) * 8 > BitsLeft(stream))
    {
        stream.MarkOverrun();
        return nullptr;
    }
    const std::uint32_t start = stream.GetPos();
    CMIDIStreamI midi(stream);
    for (std::uint32_t i = 0; i < n; ++i)
    {
        DecodeBuffer[i] = midi.GetByte();
    }
    FinishSevenBit(stream, midi, start);
    return DecodeBuffer.data();
}

void WriteSevenBitBytes(CBitStreamO& stream, const std::uint8_t* bytes, std::uint32_t n)
{
    // There is no capacity limit here, since the bytes come from the caller.
    if (SevenBitBytes(8ull * n) * 8 > BitsLeft(stream))
    {
        stream.MarkOverrun();
        return;
    }
    const std::uint32_t start = stream.GetPos();
    CMIDIStreamO midi(stream);
    for (std::uint32_t i = 0; i < n; ++i)
    {
        midi.PutByte(bytes[i]);
    }
    FinishSevenBit(stream, midi, start);
}

const std::uint8_t* ReadPlainBytes(CBitStreamI& stream, std::uint32_t n)
{
    if (8ull * n > BitsLeft(stream))
    {
        stream.MarkOverrun();
        return nullptr;
    }
    // No copy is made, so the result stays valid only as long as the caller's buffer.
    const std::uint8_t* bytes = stream.GetData() + stream.GetPos() / 8;
    stream.Seek(stream.GetPos() + 8 * n);
    return bytes;
}

void WritePlainBytes(CBitStreamO& stream, const std::uint8_t* bytes, std::uint32_t n)
{
    if (8ull * n > BitsLeft(stream))
    {
        stream.MarkOverrun();
        return;
    }
    // At a bit position that is not byte-aligned, each byte goes through PutU8, which splits it
    // across two buffer bytes.
    if (stream.GetPos() % 8 != 0)
    {
        for (std::uint32_t i = 0; i < n; ++i)
        {
            stream.PutU8(bytes[i]);
        }
        return;
    }
    // Large data frames are written here, so the aligned case copies in one go.
    if (n > 0)
    {
        std::memcpy(stream.GetData() + stream.GetPos() / 8, bytes, n);
    }
    stream.Seek(stream.GetPos() + 8 * n);
}

} // namespace

std::uint16_t ReadField16(bool sevenBit, CBitStreamI& stream)
{
    return sevenBit ? static_cast<std::uint16_t>(ReadSevenBitValue(stream, 16)) : stream.GetU16();
}

std::uint32_t ReadField32(bool sevenBit, CBitStreamI& stream)
{
    return sevenBit ? ReadSevenBitValue(stream, 32) : stream.GetU32();
}

const std::uint8_t* ReadFieldBytes(bool sevenBit, CBitStreamI& stream, std::uint32_t n)
{
    return sevenBit ? ReadSevenBitBytes(stream, n) : ReadPlainBytes(stream, n);
}

void WriteField16(bool sevenBit, CBitStreamO& stream, std::uint16_t value)
{
    if (sevenBit)
    {
        WriteSevenBitValue(stream, value, 16);
        return;
    }
    stream.PutU16(value);
}

void WriteField32(bool sevenBit, CBitStreamO& stream, std::uint32_t value)
{
    if (sevenBit)
    {
        WriteSevenBitValue(stream, value, 32);
        return;
    }
    stream.PutU32(value);
}

void WriteFieldBytes(bool sevenBit, CBitStreamO& stream, const std::uint8_t* bytes, std::uint32_t n)
{
    if (sevenBit)
    {
        WriteSevenBitBytes(stream, bytes, n);
        return;
    }
    WritePlainBytes(stream, bytes, n);
}

} // namespace Torva

/*
 * Implements the bit reader and writer declared alongside. Each sized read goes through Take and
 * each sized write through Put, which check the range with Fits first and, on a miss, set the
 * overrun flag and move the position to the end. PeekBits and PutBitsAt do the bit work at an
 * absolute position without moving it. Seek is the only other way to move the position, and it
 * clamps in the same way.
 */
#include "message-core/BitStream.h"

namespace Torva
{

std::uint32_t CBitStreamI::GetBits(unsigned n)
{
    return Take(n);
}

std::uint16_t CBitStreamI::GetU16()
{
    return static_cast<std::uint16_t>(Take(16));
}

std::uint32_t CBitStreamI::GetU32()
{
    return Take(32);
}

// A read that would cross the end takes nothing, yields 0 and leaves the stream at its end.
std::uint32_t CBitStreamI::Take(unsigned n)
{
    if (!Fits(m_pos, n))
    {
        m_overrun = true;
        m_pos = m_size;
        return 0;
    }
    const std::uint32_t value = PeekBits(m_pos, n);
    m_pos += n;
    return value;
}

std::uint32_t CBitStreamI::PeekBits(std::uint32_t position, unsigned n) const
{
    if (!Fits(position, n))
    {
        return 0;
    }
    // Gathers bits most significant first, at most one byte per pass: reading 4 bits at position 6
    // takes the low 2 bits of byte 0, then the top 2 bits of byte 1.
    std::uint32_t result = 0;
    while (n > 0)
    {
        const unsigned shift = position % 8;
        const unsigned take = n < 8 - shift ? n : 8 - shift;
        const std::uint32_t byte = m_data[position / 8];
        result = (result << take) | ((byte >> (8 - shift - take)) & ((1u << take) - 1));
        position += take;
        n -= take;
    }
    return result;
}

std::uint32_t CBitStreamI::Seek(std::uint32_t position)
{
    const std::uint32_t previous = m_pos;
    // Seeking to exactly m_size is allowed; only going beyond it counts as an overrun. The
    // previous position is returned so a caller can go back.
    if (position > m_size)
    {
        m_overrun = true;
        position = m_size;
    }
    m_pos = position;
    return previous;
}

void CBitStreamO::PutU8(std::uint8_t value)
{
    Put(value, 8);
}

void CBitStreamO::PutU16(std::uint16_t value)
{
    Put(value, 16);
}

void CBitStreamO::PutU32(std::uint32_t value)
{
    Put(value, 32);
}

// A write that would cross the end writes nothing and leaves the stream at its end.
void CBitStreamO::Put(std::uint32_t value, unsigned n)
{
    if (!Fits(m_pos, n))
    {
        m_overrun = true;
        m_pos = m_size;
        return;
    }
    PutBitsAt(m_pos, value, n);
    m_pos += n;
}

void CBitStreamO::PutBitsAt(std::uint32_t position, std::uint32_t value, unsigned n)
{
    if (!Fits(position, n))
    {
        m_overrun = true;
        return;
    }
    // Higher-order bits go first: for n = 12 the first piece is value >> 4 as 8 bits, then the low
    // 4 bits.
    while (n > 8)
    {
        n -= 8;
        PutPieceAt(position, value >> n, 8);
        position += 8;
    }
    PutPieceAt(position, value, n);
}

// Writes the low n (1..8) bits of value at position, keeping every other bit.
void CBitStreamO::PutPieceAt(std::uint32_t position, std::uint32_t value, unsigned n)
{
    while (n > 0)
    {
        const unsigned shift = position % 8;
        const unsigned take = n < 8 - shift ? n : 8 - shift;
        const unsigned low = 8 - shift - take;
        const std::uint8_t mask = static_cast<std::uint8_t>(((1u << take) - 1) << low);
        // Shifting by n - take brings the next unwritten high bits of the n-bit piece to the
        // bottom; the mask drops everything above them.
        const std::uint8_t bits = static_cast<std::uint8_t>(((value >> (n - take)) << low) & mask);
        std::uint8_t& byte = m_data[position / 8];
        byte = static_cast<std::uint8_t>((byte & ~mask) | bits);
        position += take;
        n -= take;
    }
}

std::uint32_t CBitStreamO::Seek(std::uint32_t position)
{
    const std::uint32_t previous = m_pos;
    if (position > m_size)
    {
        m_overrun = true;
        position = m_size;
    }
    m_pos = position;
    return previous;
}

} // namespace Torva

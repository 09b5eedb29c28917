#include "message-core/BitStream.h"

namespace Torva
{

std::uint32_t CBitStreamI::GetBits(unsigned n)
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

std::uint16_t CBitStreamI::GetU16()
{
    const std::uint32_t high = GetU8();
    return static_cast<std::uint16_t>((high << 8) | GetU8());
}

std::uint32_t CBitStreamI::GetU32()
{
    const std::uint32_t high = GetU16();
    return (high << 16) | GetU16();
}

std::uint32_t CBitStreamI::PeekBits(std::uint32_t position, unsigned n) const
{
    if (!Fits(position, n))
    {
        return 0;
    }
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
    PutBitsAt(m_pos, value, 8);
    m_pos = m_pos + 8 <= m_size ? m_pos + 8 : m_size;
}

void CBitStreamO::PutU16(std::uint16_t value)
{
    PutU8(static_cast<std::uint8_t>(value >> 8));
    PutU8(static_cast<std::uint8_t>(value));
}

void CBitStreamO::PutU32(std::uint32_t value)
{
    PutU16(static_cast<std::uint16_t>(value >> 16));
    PutU16(static_cast<std::uint16_t>(value));
}

void CBitStreamO::PutBitsAt(std::uint32_t position, std::uint32_t value, unsigned n)
{
    if (!Fits(position, n))
    {
        m_overrun = true;
        return;
    }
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

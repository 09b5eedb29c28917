#include "message-core/MIDIStream.h"

namespace Torva
{

namespace
{

// Whole bytes of the bit stream's buffer from its current byte to its end.
std::uint32_t BytesFrom(std::uint32_t pos, std::uint32_t sizeInBits)
{
    const std::uint32_t first = pos / 8;
    const std::uint32_t total = sizeInBits / 8;
    return first < total ? total - first : 0;
}

std::uint8_t MaskOf(std::uint32_t bitIndex)
{
    return static_cast<std::uint8_t>(0x40 >> (bitIndex % 7));
}

} // namespace

CMIDIStreamI::CMIDIStreamI(const CBitStreamI& stream)
    : m_data(stream.GetData() + stream.GetPos() / 8),
      m_limitBytes(BytesFrom(stream.GetPos(), stream.GetSize()))
{
}

bool CMIDIStreamI::GetBit()
{
    const std::uint32_t index = m_count++;
    if (index / 7 >= m_limitBytes)
    {
        m_overrun = true;
        return false;
    }
    return (m_data[index / 7] & MaskOf(index)) != 0;
}

std::uint8_t CMIDIStreamI::GetByte()
{
    return static_cast<std::uint8_t>(GetBits(8));
}

std::uint32_t CMIDIStreamI::GetBits(unsigned n)
{
    std::uint32_t value = 0;
    for (unsigned i = 0; i < n; ++i)
    {
        value = (value << 1) | (GetBit() ? 1u : 0u);
    }
    return value;
}

CMIDIStreamO::CMIDIStreamO(const CBitStreamO& stream)
    : m_data(stream.GetData() + stream.GetPos() / 8),
      m_limitBytes(BytesFrom(stream.GetPos(), stream.GetSize()))
{
}

void CMIDIStreamO::PutBit(bool bit)
{
    const std::uint32_t index = m_count++;
    if (index / 7 >= m_limitBytes)
    {
        m_overrun = true;
        return;
    }
    std::uint8_t& byte = m_data[index / 7];
    const std::uint8_t cleared = static_cast<std::uint8_t>(byte & ~MaskOf(index) & 0x7F);
    byte = static_cast<std::uint8_t>(bit ? cleared | MaskOf(index) : cleared);
}

void CMIDIStreamO::PutByte(std::uint8_t value)
{
    PutBits(value, 8);
}

void CMIDIStreamO::PutBits(std::uint32_t value, unsigned n)
{
    for (unsigned i = n; i > 0; --i)
    {
        PutBit(((value >> (i - 1)) & 1u) != 0);
    }
}

} // namespace Torva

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

std::uint32_t LowMask(unsigned n)
{
    return (1u << n) - 1;
}

// Stream bits count.. of one run that share a byte: at most up to the end of that byte.
unsigned BitsInByte(std::uint32_t count, unsigned wanted)
{
    const unsigned room = 7 - count % 7;
    return wanted < room ? wanted : room;
}

} // namespace

CMIDIStreamI::CMIDIStreamI(const CBitStreamI& stream)
    : m_data(stream.GetData() + stream.GetPos() / 8),
      m_limitBytes(BytesFrom(stream.GetPos(), stream.GetSize()))
{
}

bool CMIDIStreamI::GetBit()
{
    return GetBits(1) != 0;
}

std::uint8_t CMIDIStreamI::GetByte()
{
    return static_cast<std::uint8_t>(GetBits(8));
}

// Takes the bits a byte at a time; bits past the end of the buffer read as 0.
std::uint32_t CMIDIStreamI::GetBits(unsigned n)
{
    std::uint64_t value = 0;
    while (n > 0)
    {
        const unsigned take = BitsInByte(m_count, n);
        std::uint32_t bits = 0;
        if (m_count / 7 < m_limitBytes)
        {
            bits = (m_data[m_count / 7] >> (7 - m_count % 7 - take)) & LowMask(take);
        }
        else
        {
            m_overrun = true;
        }
        value = (value << take) | bits;
        m_count += take;
        n -= take;
    }
    return static_cast<std::uint32_t>(value);
}

CMIDIStreamO::CMIDIStreamO(const CBitStreamO& stream)
    : m_data(stream.GetData() + stream.GetPos() / 8),
      m_limitBytes(BytesFrom(stream.GetPos(), stream.GetSize()))
{
}

void CMIDIStreamO::PutBit(bool bit)
{
    PutBits(bit ? 1 : 0, 1);
}

void CMIDIStreamO::PutByte(std::uint8_t value)
{
    PutBits(value, 8);
}

// Writes the bits a byte at a time, clearing bit 7 of every byte it touches; bits past the end
// of the buffer are dropped.
void CMIDIStreamO::PutBits(std::uint32_t value, unsigned n)
{
    while (n > 0)
    {
        const unsigned take = BitsInByte(m_count, n);
        if (m_count / 7 < m_limitBytes)
        {
            const unsigned shift = 7 - m_count % 7 - take;
            const std::uint32_t mask = LowMask(take) << shift;
            const std::uint32_t bits = ((static_cast<std::uint64_t>(value) >> (n - take)) & LowMask(take))
                                       << shift;
            std::uint8_t& byte = m_data[m_count / 7];
            byte = static_cast<std::uint8_t>((byte & ~mask & 0x7F) | bits);
        }
        else
        {
            m_overrun = true;
        }
        m_count += take;
        n -= take;
    }
}

} // namespace Torva

// The CRC-16 (polynomial 0x1021, initial 0xFFFF) computed one byte at a time with a 256-entry
// table, exactly as the frame definition states it. The fast implementation is checked against
// it in the tests and measured against it in the benchmarks.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace Frelk::Test
{

class CCrc16Reference
{
public:
    CCrc16Reference()
    {
        for (unsigned i = 0; i < 256; ++i)
        {
            std::uint16_t reg = static_cast<std::uint16_t>(i * 256);
            for (int step = 0; step < 8; ++step)
            {
                const bool carry = (reg & 0x8000) != 0;
                reg = static_cast<std::uint16_t>(reg << 1);
                if (carry)
                {
                    reg ^= 0x1021;
                }
            }
            m_table[i] = reg;
        }
    }

    std::uint16_t Compute(const std::uint8_t* data, std::size_t size, std::uint16_t crc = 0xFFFF) const
    {
        for (std::size_t i = 0; i < size; ++i)
        {
            crc = static_cast<std::uint16_t>(((crc * 256) % 65536) ^ m_table[(crc / 256) ^ data[i]]);
        }
        return crc;
    }

private:
    std::array<std::uint16_t, 256> m_table{};
};

} // namespace Frelk::Test

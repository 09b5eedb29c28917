// Helpers shared by the fuzz targets: a check that stops the run, a reader that cuts the fuzz
// input into the pieces a target needs, and the repair of a frame's Length and CRC so that
// mutated frames get past the port's checks and reach the message readers.
#pragma once

#include "message-core/BitStream.h"
#include "message-core/Crc16.h"
#include "message-core/Port.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

// abort() rather than assert(): the check must hold in release builds too.
#define FUZZ_CHECK(condition)                                                                                \
    do                                                                                                       \
    {                                                                                                        \
        if (!(condition))                                                                                    \
        {                                                                                                    \
            std::abort();                                                                                    \
        }                                                                                                    \
    } while (false)

namespace Frelk::Fuzz
{

using Bytes = std::vector<std::uint8_t>;

// Takes the fuzz input apart from the front; past the end every read gives zeros or nothing.
class CInputReader
{
public:
    CInputReader(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}

    bool Empty() const { return m_pos >= m_size; }

    std::uint8_t Byte() { return Empty() ? 0 : m_data[m_pos++]; }

    std::uint16_t Word16()
    {
        const std::uint16_t high = Byte();
        return static_cast<std::uint16_t>(high << 8 | Byte());
    }

    // Up to count bytes, fewer at the end of the input.
    Bytes Take(std::size_t count)
    {
        const std::size_t taken = std::min(count, m_size - std::min(m_pos, m_size));
        Bytes bytes(m_data + m_pos, m_data + m_pos + taken);
        m_pos += taken;
        return bytes;
    }

    // One piece: a 16-bit big-endian length, then that many bytes.
    Bytes Piece() { return Take(Word16()); }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_pos = 0;
};

// The block with its Length set to its size and its CRC recomputed; blocks too short to hold a
// frame come back unchanged.
inline Bytes Repaired(Bytes block)
{
    const auto size = static_cast<std::uint32_t>(block.size());
    if (size < Torva::Port::CPortUSBBase::MinFrameSize)
    {
        return block;
    }
    Torva::CBitStreamO stream(block.data(), size * 8);
    stream.PutU32(size);
    stream.Seek(8 * (size - 2));
    stream.PutU16(Torva::Crc16(block.data(), size - 2));
    return block;
}

// What a USB-framed port makes of a block, judged independently of the port: 0 accepted,
// 2 CRC error, 3 length error, 4 unknown protocol.
inline std::int32_t ExpectedFrameCode(const Bytes& block)
{
    const std::size_t size = block.size();
    auto word = [&](std::size_t at)
    {
        return std::uint32_t{block[at]} << 24 | std::uint32_t{block[at + 1]} << 16 |
               std::uint32_t{block[at + 2]} << 8 | block[at + 3];
    };
    if (size < Torva::Port::CPortUSBBase::MinFrameSize || word(0) != size)
    {
        return 3;
    }
    const std::uint16_t crc = static_cast<std::uint16_t>(block[size - 2] << 8 | block[size - 1]);
    if (crc != Torva::Crc16(block.data(), size - 2))
    {
        return 2;
    }
    return word(4) <= 15 ? 0 : 4;
}

} // namespace Frelk::Fuzz

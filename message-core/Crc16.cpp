#include "message-core/Crc16.h"

#include <array>

namespace Torva
{

namespace
{

constexpr std::uint16_t Polynomial = 0x1021;
constexpr std::size_t SliceCount = 16;

using CrcTable = std::array<std::uint16_t, 256>;
using SliceTables = std::array<CrcTable, SliceCount>;

// Slice 0 is the byte-wise table: entry i is the register i << 8 shifted through eight steps.
// Slice k holds the CRC of byte i followed by k zero bytes.
constexpr SliceTables BuildSliceTables()
{
    SliceTables tables{};
    for (unsigned i = 0; i < 256; ++i)
    {
        std::uint16_t reg = static_cast<std::uint16_t>(i << 8);
        for (int bit = 0; bit < 8; ++bit)
        {
            reg = static_cast<std::uint16_t>((reg & 0x8000) ? (reg << 1) ^ Polynomial : reg << 1);
        }
        tables[0][i] = reg;
    }
    for (std::size_t k = 1; k < SliceCount; ++k)
    {
        for (unsigned i = 0; i < 256; ++i)
        {
            const std::uint16_t previous = tables[k - 1][i];
            tables[k][i] = static_cast<std::uint16_t>((previous << 8) ^ tables[0][previous >> 8]);
        }
    }
    return tables;
}

// Built by the compiler, so the tables exist before any frame is handled and are never written.
constexpr SliceTables Tables = BuildSliceTables();

std::uint16_t UpdateByte(std::uint16_t crc, std::uint8_t byte)
{
    return static_cast<std::uint16_t>((crc << 8) ^ Tables[0][(crc >> 8) ^ byte]);
}

// Folds SliceCount bytes at once: the register's two bytes are XORed into the first two data
// bytes, and each byte's contribution is looked up for the number of bytes that follow it.
std::uint16_t UpdateSlice(std::uint16_t crc, const std::uint8_t* p)
{
    std::uint16_t result =
        Tables[SliceCount - 1][(crc >> 8) ^ p[0]] ^ Tables[SliceCount - 2][(crc & 0xFF) ^ p[1]];
    for (std::size_t i = 2; i < SliceCount; ++i)
    {
        result ^= Tables[SliceCount - 1 - i][p[i]];
    }
    return result;
}

} // namespace

std::uint16_t Crc16(const std::uint8_t* data, std::size_t size, std::uint16_t crc)
{
    const std::uint8_t* end = data + size;
    for (; end - data >= static_cast<std::ptrdiff_t>(SliceCount); data += SliceCount)
    {
        crc = UpdateSlice(crc, data);
    }
    for (; data != end; ++data)
    {
        crc = UpdateByte(crc, *data);
    }
    return crc;
}

} // namespace Torva

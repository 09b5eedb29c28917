// CRC-16 with polynomial 0x1021, initial value 0xFFFF, no reflection and no final XOR.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Torva
{

inline constexpr std::uint16_t Crc16Initial = 0xFFFF;

std::uint16_t Crc16(const std::uint8_t* data, std::size_t size, std::uint16_t crc = Crc16Initial);

} // namespace Torva

// 16-bit byte sum: unsigned bytes added into a wrapping 16-bit accumulator. The container's
// check values are its one's complement; an image transfer closes with the plain sum.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Torva
{

std::uint16_t ByteSum16(const std::uint8_t* data, std::size_t size, std::uint16_t sum = 0);

} // namespace Torva

#include "message-core/ByteSum.h"

namespace Torva
{

std::uint16_t ByteSum16(const std::uint8_t* data, std::size_t size, std::uint16_t sum)
{
    // A wide accumulator wraps to the same low 16 bits and lets the compiler vectorise.
    std::uint32_t wide = sum;
    for (std::size_t i = 0; i < size; ++i)
    {
        wide += data[i];
    }
    return static_cast<std::uint16_t>(wide);
}

} // namespace Torva

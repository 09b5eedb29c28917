#include "message-core/ByteSum.h"

#include <cstring>

namespace Torva
{

namespace
{

constexpr std::uint64_t EvenBytes = 0x00FF00FF00FF00FFULL;
// Each word adds at most 2 * 255 to a 16-bit lane, so 128 words fit before a lane could wrap.
constexpr std::size_t WordsPerFold = 128;

// Adds the four 16-bit lanes of a word.
std::uint32_t FoldLanes(std::uint64_t lanes)
{
    lanes = (lanes & 0x0000FFFF0000FFFFULL) + ((lanes >> 16) & 0x0000FFFF0000FFFFULL);
    return static_cast<std::uint32_t>(lanes) + static_cast<std::uint32_t>(lanes >> 32);
}

// Eight bytes per step instead of one: a word's even and odd bytes are added into four 16-bit
// lanes at once, which are folded into the total before they can overflow. The lanes do not
// depend on byte order, so the result is the same on any machine.
std::uint32_t SumWords(const std::uint8_t* data, std::size_t words)
{
    std::uint32_t total = 0;
    while (words != 0)
    {
        const std::size_t batch = words < WordsPerFold ? words : WordsPerFold;
        std::uint64_t lanes = 0;
        for (std::size_t i = 0; i < batch; ++i, data += sizeof(std::uint64_t))
        {
            std::uint64_t word = 0;
            std::memcpy(&word, data, sizeof word);
            lanes += (word & EvenBytes) + ((word >> 8) & EvenBytes);
        }
        total += FoldLanes(lanes);
        words -= batch;
    }
    return total;
}

} // namespace

std::uint16_t ByteSum16(const std::uint8_t* data, std::size_t size, std::uint16_t sum)
{
    const std::size_t words = size / sizeof(std::uint64_t);
    std::uint32_t wide = sum + SumWords(data, words);
    for (std::size_t i = words * sizeof(std::uint64_t); i < size; ++i)
    {
        wide += data[i];
    }
    return static_cast<std::uint16_t>(wide);
}

} // namespace Torva

// Valid firmware containers of any size for runs that need not carry the whole OS: one OS image
// with one code section of pseudo-random bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Frelk::Test
{

std::vector<std::uint8_t> SmallContainer(std::uint16_t version, std::uint16_t build, std::size_t codeBytes,
                                         std::uint32_t seed = 1);

} // namespace Frelk::Test

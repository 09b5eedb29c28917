// SplitMix64: a small generator whose output depends only on its seed, on every platform and
// standard library, so that generated containers are identical from build to build.
#pragma once

#include <cstdint>
#include <span>

class CPseudoRandom
{
public:
    explicit CPseudoRandom(std::uint64_t seed) : m_state(seed) {}

    std::uint64_t Next()
    {
        std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

    void Fill(std::span<std::uint8_t> bytes)
    {
        std::uint64_t word = 0;
        for (std::size_t i = 0; i < bytes.size(); ++i)
        {
            if (i % 8 == 0)
            {
                word = Next();
            }
            bytes[i] = static_cast<std::uint8_t>(word >> (8 * (i % 8)));
        }
    }

private:
    std::uint64_t m_state;
};

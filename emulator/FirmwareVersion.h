// A firmware version as the instrument reports it.
#pragma once

#include <cstdint>

namespace Frelk::Emulator
{

struct CFirmwareVersion
{
    std::uint16_t Version = 0xFFFF; // hundredths: 100 is v1.00
    std::uint16_t Build = 0xFFFF;
    bool operator==(const CFirmwareVersion&) const = default;
};

} // namespace Frelk::Emulator

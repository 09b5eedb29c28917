// Statuses the emulated instrument puts into its IT acknowledgements. 0 is success; the
// instrument's own refusals start at 0x10 so that they never collide with an injected status.
#pragma once

#include <cstdint>

namespace Frelk::Emulator
{

enum EItStatus : std::uint16_t
{
    ItStatusOk = 0,
    ItStatusMalformedFrame = 0x10, // bad CRC or length, or fields that do not fill the payload
    ItStatusWrongState = 0x11,     // no transfer running, or one running where none may
    ItStatusOutOfRange = 0x12,     // sector or address range outside the area
    ItStatusNotErased = 0x13,      // the range holds data that was not erased first
    ItStatusLengthMismatch = 0x14, // more data than announced, or less at the end
    ItStatusChecksumMismatch = 0x15,
    ItStatusNoSuchArea = 0x16, // list or area other than the flash area
};

} // namespace Frelk::Emulator

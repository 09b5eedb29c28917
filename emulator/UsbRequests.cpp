/*
 * Decodes the 8-byte setup packet and reads its three 16-bit fields little-endian.
 */
#include "emulator/UsbRequests.h"

namespace Frelk::Emulator
{

std::optional<CSetupPacket> CSetupPacket::Parse(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() != Size)
    {
        return std::nullopt;
    }
    const auto le16 = [&](std::size_t at)
    { return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8); };
    return CSetupPacket{bytes[0], bytes[1], le16(2), le16(4), le16(6)};
}

} // namespace Frelk::Emulator

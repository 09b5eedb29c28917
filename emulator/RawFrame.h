// Peeks at the header words of a received block before the port has judged it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace Frelk::Emulator
{

struct CRawHeader
{
    std::uint32_t Length = 0;
    std::int32_t ProtocolId = 0;
    std::uint32_t Version = 0;
    std::uint32_t MsgId = 0;
};

inline constexpr std::size_t RawHeaderSize = 16;

inline std::uint32_t BigEndianWordAt(std::span<const std::uint8_t> bytes, std::size_t at)
{
    return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 |
           std::uint32_t{bytes[at + 2]} << 8 | bytes[at + 3];
}

// Nothing when the block is too short to hold a header.
inline std::optional<CRawHeader> PeekHeader(std::span<const std::uint8_t> frame)
{
    if (frame.size() < RawHeaderSize)
    {
        return std::nullopt;
    }
    return CRawHeader{BigEndianWordAt(frame, 0), static_cast<std::int32_t>(BigEndianWordAt(frame, 4)),
                      BigEndianWordAt(frame, 8), BigEndianWordAt(frame, 12)};
}

} // namespace Frelk::Emulator

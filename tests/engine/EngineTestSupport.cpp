/*
 * Reads big-endian 32-bit words out of sent frames, and takes a frame's protocol id (word at byte
 * 4) and message id (word at byte 12).
 */
#include "tests/engine/EngineTestSupport.h"

namespace Frelk::Test
{

std::uint32_t WordAt(const Bytes& frame, std::size_t offset)
{
    std::uint32_t word = 0;
    for (std::size_t i = offset; i < offset + 4 && i < frame.size(); ++i)
    {
        word = word << 8 | frame[i];
    }
    return word;
}

// Header words: Length, ProtocolId, Version, MsgId.
CFrameId IdOf(const Bytes& frame)
{
    return {static_cast<std::int32_t>(WordAt(frame, 4)), WordAt(frame, 12)};
}

} // namespace Frelk::Test

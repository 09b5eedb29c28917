/*
 * Reports frames to a port's frame observer: a sent frame's ids are read back from the big-endian
 * header at the start of the written stream, while a received frame's ids and size are passed
 * straight through.
 */
#include "message-core/FrameObserver.h"

namespace Torva::Port
{

namespace
{

// A stream shorter than the header (length, protocol id, version and message id) has no ids to
// report, so it is skipped.
constexpr std::uint32_t HeaderBytes = 16;

std::uint32_t BigEndian32(const std::uint8_t* bytes)
{
    return static_cast<std::uint32_t>(bytes[0]) << 24 | static_cast<std::uint32_t>(bytes[1]) << 16 |
           static_cast<std::uint32_t>(bytes[2]) << 8 | bytes[3];
}

} // namespace

void ReportSentFrame(IFrameObserver* observer, const CBitStreamO& stream, std::int32_t result)
{
    const std::uint32_t size = stream.GetPos() / 8;
    if (observer == nullptr || size < HeaderBytes)
    {
        return;
    }
    const std::uint8_t* header = stream.GetData();
    // The protocol id is the word at byte 4 and the message id the word at byte 12; the version at
    // byte 8 is not reported. The size is the stream position in whole bytes.
    observer->OnFrame(EFrameDirection::Sent, BigEndian32(header + 4), BigEndian32(header + 12), size, result);
}

void ReportReceivedFrame(IFrameObserver* observer, std::uint32_t protocolId, std::uint32_t msgId,
                         std::uint32_t size)
{
    if (observer != nullptr)
    {
        observer->OnFrame(EFrameDirection::Received, protocolId, msgId, size, 0);
    }
}

} // namespace Torva::Port

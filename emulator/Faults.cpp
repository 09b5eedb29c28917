/*
 * Builds the fault records behind the shorthands in Faults.h. Each selector gets the wire protocol
 * and message ids of the request it names. Every status fault carries status 1, so the selected
 * request is refused.
 */
#include "emulator/Faults.h"

namespace Frelk::Emulator
{

namespace
{
// Wire ids of the requests the shorthands name.
constexpr std::int32_t ItProtocol = 2;
constexpr std::int32_t UiProtocol = 6;
constexpr std::int32_t ItReqXfrBegin = 2;
constexpr std::int32_t ItReqXfrData = 4;
constexpr std::int32_t ItReqXfrEnd = 6;
constexpr std::int32_t UiReqBegin = 0;
constexpr std::int32_t UiReqEnd = 2;
constexpr std::int32_t UiQryInfo = 4;
} // namespace

namespace Faults
{

CReplyFault NoReplyTo(std::int32_t protocolId, std::int32_t msgId, std::uint32_t occurrence)
{
    // The Delay stays zero because a NoReply fault never reads it.
    return {{protocolId, msgId, occurrence}, EReplyFault::NoReply, {}};
}

CReplyFault DelayReplyTo(std::int32_t protocolId, std::int32_t msgId, std::chrono::microseconds delay,
                         std::uint32_t occurrence)
{
    return {{protocolId, msgId, occurrence}, EReplyFault::Delay, delay};
}

CStatusFault RefuseTransferBegin()
{
    return {{ItProtocol, ItReqXfrBegin, 1}, 1};
}

CStatusFault RefuseDataChunk(std::uint32_t chunk)
{
    // Selection is by occurrence, so chunk 3 is the third IT data request the instrument has
    // received, counting those of earlier transfers too.
    return {{ItProtocol, ItReqXfrData, chunk}, 1};
}

CStatusFault RefuseTransferEnd()
{
    return {{ItProtocol, ItReqXfrEnd, 1}, 1};
}

CStatusFault RefuseUiInfo()
{
    return {{UiProtocol, UiQryInfo, 1}, 1};
}

CReplyFault NoUiBeginReply()
{
    return NoReplyTo(UiProtocol, UiReqBegin);
}

CReplyFault NoUiEndReply()
{
    return NoReplyTo(UiProtocol, UiReqEnd);
}

} // namespace Faults
} // namespace Frelk::Emulator

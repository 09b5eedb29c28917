/*
 * Turns each frame the port reports into one diagnostic log line with its direction, protocol,
 * message id and size; a single static instance serves as the program's observer.
 */
#include "app/FrameLogging.h"

#include "external/log/DiagnosticLog.h"

namespace
{

// Ids 2, 6 and 7 get short names; any other id is logged as unknown, with its number still written
// beside it.
const char* ProtocolName(std::uint32_t protocolId)
{
    switch (protocolId)
    {
    case 2:
        return "IT";
    case 6:
        return "UI";
    case 7:
        return "Ctrl";
    default:
        return "unknown";
    }
}

} // namespace

void CFrameLogging::OnFrame(Torva::Port::EFrameDirection direction, std::uint32_t protocolId,
                            std::uint32_t msgId, std::uint32_t size, std::int32_t result)
{
    auto& log = Frelk::Log::ProgramLog();
    if (direction == Torva::Port::EFrameDirection::Received)
    {
        log.WriteFormatted("Received %s (protocol %u) message %u, %u bytes", ProtocolName(protocolId),
                           protocolId, msgId, size);
    }
    else if (result < 0)
    {
        // Only a negative result marks a sent frame as not sent; a received frame's result is
        // never checked.
        log.WriteFormatted("Not sent: %s (protocol %u) message %u, %u bytes, error %d",
                           ProtocolName(protocolId), protocolId, msgId, size, result);
    }
    else
    {
        log.WriteFormatted("Sent %s (protocol %u) message %u, %u bytes", ProtocolName(protocolId), protocolId,
                           msgId, size);
    }
}

Torva::Port::IFrameObserver& FrameLogging()
{
    static CFrameLogging logging;
    return logging;
}

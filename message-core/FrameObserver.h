// Lets the program record every frame a port sends and receives, by protocol, message id, size and
// the send's result, never the payload. A port reports to the observer it was given (none by
// default), on the thread that sends or dispatches (the GUI thread for the program's port).
#pragma once

#include "message-core/BitStream.h"

#include <cstdint>

namespace Torva::Port
{

enum class EFrameDirection
{
    Sent,
    Received,
};

class IFrameObserver
{
public:
    // result: what the port's Send returned (negative: not sent); 0 for a received frame, which
    // is reported only once it has passed the frame checks.
    virtual void OnFrame(EFrameDirection direction, std::uint32_t protocolId, std::uint32_t msgId,
                         std::uint32_t size, std::int32_t result) = 0;

    virtual ~IFrameObserver() = default;
};

// A sent frame with its header at the start of stream (length, protocol id, version, message id).
// Both do nothing without an observer.
void ReportSentFrame(IFrameObserver* observer, const CBitStreamO& stream, std::int32_t result);
void ReportReceivedFrame(IFrameObserver* observer, std::uint32_t protocolId, std::uint32_t msgId,
                         std::uint32_t size);

} // namespace Torva::Port

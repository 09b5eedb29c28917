// Records every request and reply in the diagnostic log: direction, protocol, message id, size and
// the send's result, never the payload. GUI thread.
#pragma once

#include "message-core/FrameObserver.h"

class CFrameLogging final : public Torva::Port::IFrameObserver
{
public:
    void OnFrame(Torva::Port::EFrameDirection direction, std::uint32_t protocolId, std::uint32_t msgId,
                 std::uint32_t size, std::int32_t result) override;
};

// The program's one observer, for the port that talks to the instrument.
Torva::Port::IFrameObserver& FrameLogging();

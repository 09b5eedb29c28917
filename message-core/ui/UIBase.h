// The UI protocol (id 6, version 1): the instrument's display, claimed during an update for
// status texts and progress. Owners derive from CUIBase and override the callbacks they expect.
#pragma once

#include "message-core/MsgSet.h"
#include "message-core/ui/UIMessages.h"

namespace Torva::Protocol::UI
{

class CUIBase : public Port::CMsgSetProtocol
{
public:
    static constexpr std::int32_t ProtocolId = 6;
    static constexpr std::uint32_t ProtocolVersion = 1;

    explicit CUIBase(Port::CPortBase* port) : CMsgSetProtocol(port, ProtocolVersion) {}

    // Runs on the thread that dispatches received frames; frames of another version and
    // unknown messages are dropped silently.
    void Dispatch(CBitStreamI& frame, const Port::CMsgHeader& header) override;
    std::int32_t GetId() const override { return ProtocolId; }

    virtual void OnReqProgress(const CReqProgress&) {}
    virtual void OnReqText(const CReqText&) {}
    virtual void OnQryInfo(const CQryInfo&) {}
    virtual void OnReqEnd(const CReqEnd&) {}
    virtual void OnReqBegin(const CReqBegin&) {}
    virtual void OnRpyInfo(const CRpyInfo&) {}
    virtual void OnAckEnd(const CAckEnd&) {}
    virtual void OnAckBegin(const CAckBegin&) {}
};

} // namespace Torva::Protocol::UI

// The Ctrl protocol (id 7, version 0): the instrument's control channel in both its normal and
// its update mode. Owners derive from CCtrlBase and override the callbacks they expect.
#pragma once

#include "message-core/MsgSet.h"
#include "message-core/ctrl/CtrlMessages.h"

namespace Torva::Protocol::Ctrl
{

class CCtrlBase : public Port::CMsgSetProtocol
{
public:
    static constexpr std::int32_t ProtocolId = 7;
    static constexpr std::uint32_t ProtocolVersion = 0;

    explicit CCtrlBase(Port::CPortBase* port) : CMsgSetProtocol(port, ProtocolVersion) {}

    // Runs on the thread that dispatches received frames; frames of another version and
    // unknown messages are dropped silently.
    void Dispatch(CBitStreamI& frame, const Port::CMsgHeader& header) override;
    std::int32_t GetId() const override { return ProtocolId; }

    virtual void OnReqSetSerial(const CReqSetSerial&) {}
    virtual void OnQryVersionSpec(const CQryVersionSpec&) {}
    virtual void OnReqBoot(const CReqBoot&) {}
    virtual void OnReqReboot(const CReqReboot&) {}
    virtual void OnQryProtocol(const CQryProtocol&) {}
    virtual void OnQryVersion(const CQryVersion&) {}
    virtual void OnAckSetSerial(const CAckSetSerial&) {}
    virtual void OnRpyVersionSpec(const CRpyVersionSpec&) {}
    virtual void OnRpyProtocol(const CRpyProtocol&) {}
    virtual void OnRpyVersion(const CRpyVersion&) {}
};

} // namespace Torva::Protocol::Ctrl

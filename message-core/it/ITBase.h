// The image-transfer protocol (id 2). Its version is the one the instrument reported; it is
// written into every frame sent and selects the version-dependent layouts of CRpyInfo and
// CReqMemWrite. Owners derive from CITBase and override the callbacks they expect.
#pragma once

#include "message-core/MsgSet.h"
#include "message-core/it/ITAcks.h"
#include "message-core/it/ITInfo.h"
#include "message-core/it/ITServiceMessages.h"
#include "message-core/it/ITTransferMessages.h"

namespace Torva::Protocol::IT
{

class CITBase : public Port::CMsgSetProtocol
{
public:
    static constexpr std::int32_t ProtocolId = 2;
    static constexpr std::uint32_t HighestVersion = 4; // received versions 0..4 are accepted

    CITBase(Port::CPortBase* port, std::uint32_t version) : CMsgSetProtocol(port, version) {}

    // Runs on the thread that dispatches received frames; frames of an unknown version and
    // unknown messages are dropped silently.
    void Dispatch(CBitStreamI& frame, const Port::CMsgHeader& header) override;
    std::int32_t GetId() const override { return ProtocolId; }

    virtual void OnReqIdentify(const CReqIdentify&) {}
    virtual void OnReqUpdRefChecksum(const CReqUpdRefChecksum&) {}
    virtual void OnReqChecksum(const CReqChecksum&) {}
    virtual void OnReqMemWrite(const CReqMemWrite&) {}
    virtual void OnReqMemDump(const CReqMemDump&) {}
    virtual void OnReqReset(const CReqReset&) {}
    virtual void OnReqErase(const CReqErase&) {}
    virtual void OnReqXfrEnd(const CReqXfrEnd&) {}
    virtual void OnReqXfrData(const CReqXfrData&) {}
    virtual void OnReqXfrBegin(const CReqXfrBegin&) {}
    virtual void OnQryInfo(const CQryInfo&) {}
    virtual void OnAckIdentify(const CAckIdentify&) {}
    virtual void OnAckUpdRefChecksum(const CAckUpdRefChecksum&) {}
    virtual void OnRpyChecksum(const CRpyChecksum&) {}
    virtual void OnAckMemWrite(const CAckMemWrite&) {}
    virtual void OnAckMemDump(const CAckMemDump&) {}
    virtual void OnAckReset(const CAckReset&) {}
    virtual void OnAckErase(const CAckErase&) {}
    virtual void OnAckXfrEnd(const CAckXfrEnd&) {}
    virtual void OnAckXfrData(const CAckXfrData&) {}
    virtual void OnAckXfrBegin(const CAckXfrBegin&) {}
    virtual void OnRpyInfo(const CRpyInfo&) {}
};

} // namespace Torva::Protocol::IT

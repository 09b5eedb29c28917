// Building blocks shared by the message sets: a message that frames its own fields between the
// port's header and trailer, and a protocol base whose Dispatch hands each received message to
// its callback.
#pragma once

#include "message-core/Port.h"

#include <cstdint>

namespace Torva::Port
{

// A message with a fixed id. Subclasses write and read only their payload fields, with the
// seven-bit flag that the port chose for the frame.
class CFramedMsg : public CMsgBase
{
public:
    std::uint32_t Write(CBitStreamO& stream) const final;
    std::uint32_t Read(CBitStreamI& stream) final;

    std::uint32_t GetMsgId() const { return m_msgId; }

protected:
    CFramedMsg(CProtocolBase* protocol, std::uint32_t msgId) : CMsgBase(protocol), m_msgId(msgId) {}

    // A message without payload keeps these defaults.
    virtual void WriteFields(bool /*sevenBit*/, CBitStreamO& /*stream*/) const {}
    virtual void ReadFields(bool /*sevenBit*/, CBitStreamI& /*stream*/) {}

    // Version of the protocol object the message belongs to, for version-dependent layouts.
    std::uint32_t ProtocolVersion() const { return GetProtocol() ? GetProtocol()->GetVersion() : 0; }

private:
    std::uint32_t m_msgId;
};

// Protocol base of a message set. Runs on the thread that dispatches received frames.
class CMsgSetProtocol : public CProtocolBase
{
protected:
    using CProtocolBase::CProtocolBase;

    // Reads a TMsg from the frame and passes it to the callback, unless its fields ran past the
    // frame. The message lives on the stack for the duration of the callback only.
    template <class TSet, class TMsg> void Deliver(CBitStreamI& frame, void (TSet::*callback)(const TMsg&))
    {
        TMsg message(this);
        if (ReadMessage(message, frame))
        {
            (static_cast<TSet&>(*this).*callback)(message);
        }
    }
};

} // namespace Torva::Port

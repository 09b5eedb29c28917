/*
 * Shared parts of messages, protocols and ports. A message frames itself through its protocol's
 * port, and a protocol's Send passes the frame to that port and reports it to the port's observer.
 * A port keeps a table of sixteen protocol places indexed by protocol id, filled with the shared
 * dummy protocol wherever nothing is registered. Broadcasts and lookups therefore never meet a
 * null entry. Error texts come first from the built-in frame codes and otherwise from the concrete
 * port.
 */
#include "message-core/Port.h"

namespace Torva::Port
{

namespace
{

// Text for frame codes 1..7 only; PortOk and any code a port adds give nullptr, which callers
// treat as no built-in text.
const char* FrameErrorText(std::int32_t code)
{
    switch (code)
    {
    case PortFailure:
        return "Port failure";
    case PortCrcError:
        return "Message CRC error";
    case PortBufferSizeError:
        return "Buffer size error";
    case PortUnknownProtocol:
        return "Unknown protocol";
    case PortUnregisteredProtocol:
        return "Unregistered protocol";
    case PortSendFailed:
        return "Send failed";
    case PortUnknownMessage:
        return "Unknown message";
    default:
        return nullptr;
    }
}

bool IsValidId(std::int32_t id)
{
    // Valid ids are 0..15 because ProtocolCount is 16; for example, 16 and -1 are both refused.
    return id >= 0 && id < static_cast<std::int32_t>(CPortBase::ProtocolCount);
}

// A message whose protocol has no port cannot be framed; its stream is marked as overrun so
// that the frame is neither sent nor dispatched.
template <typename Stream> CPortBase* FramingPort(const CProtocolBase* protocol, Stream& stream)
{
    CPortBase* port = protocol ? protocol->GetPort() : nullptr;
    if (!port)
    {
        // The overrun mark makes CProtocolBase::Send return -1 and ReadMessage return false, so
        // the half-framed message goes nowhere.
        stream.MarkOverrun();
    }
    return port;
}

} // namespace

void CMsgBase::ReadHeader(CBitStreamI& stream, std::uint32_t msgId, CMsgHeader* header) const
{
    if (CPortBase* port = FramingPort(m_protocol, stream))
    {
        port->ReadHeader(m_protocol, stream, msgId, header);
    }
}

void CMsgBase::WriteHeader(CBitStreamO& stream, std::uint32_t msgId, bool* sevenBit) const
{
    if (CPortBase* port = FramingPort(m_protocol, stream))
    {
        port->WriteHeader(m_protocol, stream, msgId, sevenBit);
    }
}

void CMsgBase::ReadTrailer(CBitStreamI& stream) const
{
    if (CPortBase* port = FramingPort(m_protocol, stream))
    {
        port->ReadTrailer(m_protocol, stream);
    }
}

void CMsgBase::WriteTrailer(CBitStreamO& stream) const
{
    if (CPortBase* port = FramingPort(m_protocol, stream))
    {
        port->WriteTrailer(m_protocol, stream);
    }
}

void CProtocolBase::OnSent(std::uint32_t) {}
void CProtocolBase::OnPortOpened() {}
void CProtocolBase::OnPortClosed() {}
void CProtocolBase::OnError(const CPortError&) {}

// A frame that did not fit its buffer would go out truncated under a valid CRC, so it is never
// handed to the port.
std::int32_t CProtocolBase::Send(CBitStreamO& stream)
{
    // Neither refusal reaches the frame observer; only frames handed to the port are reported.
    if (!m_port || stream.HasOverrun())
    {
        return -1;
    }
    const std::int32_t result = m_port->Send(this, stream);
    // Reported with the port's result even when it is negative.
    ReportSentFrame(m_port->GetFrameObserver(), stream, result);
    return result;
}

std::string CProtocolBase::GetErrorText(const CPortError& error) const
{
    if (m_port)
    {
        return m_port->GetErrorText(error);
    }
    // Without a port, only frame codes have text; any other code gives an empty string.
    const char* text = FrameErrorText(error.Code);
    return text ? text : std::string();
}

bool CProtocolBase::IsPeerGone(const CPortError& error) const
{
    return m_port != nullptr && m_port->IsPeerGone(error);
}

bool CProtocolBase::ReadMessage(CMsgBase& message, CBitStreamI& frame)
{
    // Read's byte count is not used; only the overrun flag decides whether the message is
    // delivered.
    message.Read(frame);
    return !frame.HasOverrun();
}

CProtocolDummy& CProtocolDummy::Instance()
{
    // One dummy, created on first use, is shared by every port and every empty place.
    static CProtocolDummy dummy;
    return dummy;
}

CPortBase::CPortBase()
{
    // Every place starts with the dummy, so BroadcastOpen, BroadcastClose, BroadcastError and
    // ProtocolAt never see a null pointer.
    m_protocols.fill(&CProtocolDummy::Instance());
}

std::int32_t CPortBase::Register(CProtocolBase* protocol)
{
    // A null protocol is mapped to id -1 and so refused.
    const std::int32_t id = protocol ? protocol->GetId() : -1;
    if (!IsValidId(id))
    {
        return -1;
    }
    // A later protocol with the same id replaces the earlier one without notice.
    m_protocols[static_cast<std::size_t>(id)] = protocol;
    return id;
}

void CPortBase::Unregister(CProtocolBase* protocol)
{
    const std::int32_t id = protocol ? protocol->GetId() : -1;
    if (IsValidId(id))
    {
        // The place is emptied by id alone, even when it holds a different protocol with that id.
        m_protocols[static_cast<std::size_t>(id)] = &CProtocolDummy::Instance();
    }
}

bool CPortBase::IsPeerGone(const CPortError&) const
{
    return false;
}

std::string CPortBase::GetErrorText(const CPortError& error) const
{
    const char* text = FrameErrorText(error.Code);
    // Frame codes take precedence, so a port's GetPortErrorText is asked only for codes outside
    // 1..7.
    return text ? std::string(text) : GetPortErrorText(error);
}

bool CPortBase::IsRegistered(const CProtocolBase* protocol) const
{
    if (!protocol)
    {
        return false;
    }
    // A linear scan of all sixteen places; the dummy itself counts as registered while any place
    // is empty.
    for (const CProtocolBase* entry : m_protocols)
    {
        if (entry == protocol)
        {
            return true;
        }
    }
    return false;
}

void CPortBase::BroadcastOpen()
{
    // Each place is called once, so the dummy receives one no-op call for every empty place.
    for (CProtocolBase* protocol : m_protocols)
    {
        protocol->OnPortOpened();
    }
}

void CPortBase::BroadcastClose()
{
    for (CProtocolBase* protocol : m_protocols)
    {
        protocol->OnPortClosed();
    }
}

void CPortBase::BroadcastError(const CPortError& error)
{
    for (CProtocolBase* protocol : m_protocols)
    {
        protocol->OnError(error);
    }
}

} // namespace Torva::Port

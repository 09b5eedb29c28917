/*
 * Runs the UI client's request state machine. QueryInfo, Begin and End go through Request, which
 * refuses unless Idle, moves to a waiting state and starts the reply timer; the matching reply or
 * OnTimeout then settles the state and reports to IUIFinish. Texts and progress go through Show,
 * which sends without waiting but needs a kept info reply. Every message is serialized into the
 * one send buffer before it goes to the port.
 */
#include "external/orvel/protocol/ui/UIProtocol.h"

#include <algorithm>
#include <string_view>
#include <utility>

namespace Orvel::Protocol::UI
{

using namespace Torva::Protocol::UI;

CUIProtocol::CUIProtocol(Torva::Port::CPortBase* port, IUIFinish* finish,
                         std::chrono::milliseconds replyTimeout)
    : CUIBase(port), CTimeoutHandler(replyTimeout), m_sendBuffer(SendBufferSize), m_finish(finish)
{
    // Registering makes the port route the display's replies and the link's open, close and error
    // notices to this client.
    port->Register(this);
}

CUIProtocol::~CUIProtocol()
{
    GetPort()->Unregister(this);
}

std::int32_t CUIProtocol::QueryInfo()
{
    return Request(CQryInfo(this), WaitInfo);
}

std::int32_t CUIProtocol::Begin()
{
    return Request(CReqBegin(this), WaitBegin);
}

std::int32_t CUIProtocol::End()
{
    return Request(CReqEnd(this), WaitEnd);
}

std::int32_t CUIProtocol::SendText(const wxString& text)
{
    // A text the conversion cannot represent goes out empty.
    const wxScopedCharBuffer narrow = text.mb_str();
    CReqText request(this);
    request.SetText(narrow.data() != nullptr ? std::string_view(narrow.data(), narrow.length())
                                             : std::string_view());
    return Show(request);
}

std::int32_t CUIProtocol::SendProgress(std::uint8_t value)
{
    CReqProgress request(this);
    request.Param1 = ProgressStyle();
    request.Value = value;
    return Show(request);
}

std::int32_t CUIProtocol::Request(const Torva::Port::CMsgBase& message, EState next)
{
    if (m_state != Idle)
    {
        // A Failed client also lands here, so it refuses everything from then on.
        return NotIdle;
    }
    // The state is set before transmitting, so the reply is matched against the request it
    // answers.
    m_state = next;
    StartReply();
    Transmit(message);
    return Sent;
}

std::int32_t CUIProtocol::Show(const Torva::Port::CMsgBase& message)
{
    if (m_state != Idle)
    {
        return NotIdle;
    }
    if (m_infoCount == 0)
    {
        // ProgressStyle reads the first kept entry, so nothing is shown before an info reply has
        // filled m_info.
        return NoDisplayInfo;
    }
    Transmit(message);
    return Sent;
}

void CUIProtocol::Transmit(const Torva::Port::CMsgBase& message)
{
    // The capacity is given in bits: 4096 bytes become 32768 bits.
    Torva::CBitStreamO stream(m_sendBuffer.data(), SendBufferSize * 8);
    message.Write(stream);
    Send(stream);
}

// The first entry's second value asks for the instrument's second progress style.
std::uint8_t CUIProtocol::ProgressStyle() const
{
    // For example, Value1 of 2 selects style 1, while 0 or 1 selects style 0.
    return m_info[0].Value1 > 1 ? 1 : 0;
}

void CUIProtocol::OnPortClosed()
{
    Stop();
    m_state = Failed;
}

void CUIProtocol::OnError(const Torva::Port::CPortError&)
{
    if (m_state != Idle)
    {
        m_state = Failed;
    }
}

void CUIProtocol::OnRpyInfo(const CRpyInfo& reply)
{
    // Any reply stops the timer, even one that arrives in an unexpected state.
    Stop();
    if (m_state != WaitInfo)
    {
        return;
    }
    if (reply.Status != 0)
    {
        // A refused reply reports no entries and leaves m_infoCount as it was.
        m_finish->OnInfoRecevied(true, 0, m_info.data());
        return;
    }
    // The count is capped at the array size, so an oversized Count copies only MaxEntries entries.
    m_infoCount = std::min(reply.Count, CRpyInfo::MaxEntries);
    std::copy_n(reply.Entries.begin(), m_infoCount, m_info.begin());
    m_state = Idle;
    m_finish->OnInfoRecevied(false, m_infoCount, m_info.data());
}

void CUIProtocol::OnAckEnd(const CAckEnd& ack)
{
    Stop();
    if (m_state != WaitEnd)
    {
        return;
    }
    // A refused End leaves the client Failed for good.
    m_state = ack.Status == 0 ? Idle : Failed;
    m_finish->AfterUIEnd(ack.Status != 0);
}

void CUIProtocol::OnAckBegin(const CAckBegin& ack)
{
    Stop();
    if (m_state != WaitBegin)
    {
        return;
    }
    // Begin returns to Idle whether the display was granted or refused.
    m_state = Idle;
    m_finish->AfterUIBegin(ack.Status != 0);
}

void CUIProtocol::OnTimeout()
{
    // After any timeout the client is Failed, and the completion is chosen by the state it was
    // waiting in.
    const EState waiting = std::exchange(m_state, Failed);
    switch (waiting)
    {
    case WaitInfo:
        m_finish->OnInfoRecevied(true, 0, m_info.data());
        break;
    case WaitBegin:
        m_finish->AfterUIBegin(true);
        break;
    case WaitEnd:
        m_finish->AfterUIEnd(true);
        break;
    default:
        break;
    }
}

} // namespace Orvel::Protocol::UI

/*
 * Each sent frame is copied, as whole bytes, into an outbox that TakeOutbox empties. Sends are
 * numbered with a sequence that wraps to zero after INT32_MAX. SendSync takes the same path and
 * always returns 0. SendReply writes a message into a fixed stack buffer and hands the stream to
 * the sender's Send.
 */
#include "emulator/InstrumentPort.h"

#include <array>
#include <utility>

namespace Frelk::Emulator
{

namespace
{
// Every reply the instrument sends fits: the largest is an IT info reply of 48 extended areas.
constexpr std::size_t ReplyBufferSize = 4096;
} // namespace

std::int32_t CInstrumentPort::Send(Torva::Port::CProtocolBase*, Torva::CBitStreamO& frame)
{
    const std::uint8_t* bytes = frame.GetData();
    // GetPos counts bits, so 96 written bits give 12 bytes.
    m_outbox.emplace_back(bytes, bytes + frame.GetPos() / 8);
    const std::int32_t sequence = m_nextSequence;
    // Wrapping to 0 avoids signed overflow at INT32_MAX.
    m_nextSequence = m_nextSequence == INT32_MAX ? 0 : m_nextSequence + 1;
    return sequence;
}

std::int32_t CInstrumentPort::SendSync(Torva::Port::CProtocolBase* protocol, Torva::CBitStreamO& frame)
{
    Send(protocol, frame);
    return 0;
}

std::string CInstrumentPort::GetPortErrorText(const Torva::Port::CPortError& error) const
{
    return "Instrument port error " + std::to_string(error.Code);
}

std::vector<std::vector<std::uint8_t>> CInstrumentPort::TakeOutbox()
{
    return std::exchange(m_outbox, {});
}

void SendReply(Torva::Port::CProtocolBase& sender, const Torva::Port::CMsgBase& message)
{
    std::array<std::uint8_t, ReplyBufferSize> buffer{};
    // The capacity is given in bits: 4096 × 8 = 32768.
    Torva::CBitStreamO stream(buffer.data(), static_cast<std::uint32_t>(buffer.size() * 8));
    message.Write(stream);
    sender.Send(stream);
}

} // namespace Frelk::Emulator

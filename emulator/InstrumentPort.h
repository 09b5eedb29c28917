// The instrument's end of the wire: a USB-framed port whose sends land in an outbox that the
// instrument moves to its bulk IN queue. Runs under the instrument's lock.
#pragma once

#include "message-core/Port.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Frelk::Emulator
{

class CInstrumentPort final : public Torva::Port::CPortUSBBase
{
public:
    explicit CInstrumentPort(std::uint32_t maxMsgSize) : m_maxMsgSize(maxMsgSize) {}

    std::int32_t Send(Torva::Port::CProtocolBase* protocol, Torva::CBitStreamO& frame) override;
    std::int32_t SendSync(Torva::Port::CProtocolBase* protocol, Torva::CBitStreamO& frame) override;
    std::uint32_t GetMaxMsgSize() const override { return m_maxMsgSize; }
    std::string GetPortErrorText(const Torva::Port::CPortError& error) const override;

    // The frames sent since the last call, oldest first.
    std::vector<std::vector<std::uint8_t>> TakeOutbox();

private:
    std::uint32_t m_maxMsgSize;
    std::int32_t m_nextSequence = 0;
    std::vector<std::vector<std::uint8_t>> m_outbox;
};

// Writes one reply of the sender's protocol and hands it to the sender's port.
void SendReply(Torva::Port::CProtocolBase& sender, const Torva::Port::CMsgBase& message);

} // namespace Frelk::Emulator

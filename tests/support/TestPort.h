// A USB-framed port over memory, for tests: it records every frame sent, lets a test inject
// received blocks, and can pass sent frames to a peer port so that a tool-side and an
// instrument-side protocol stack talk to each other without USB.
//
// Single-threaded: every call, and every callback it causes, runs on the caller's thread.
#pragma once

#include "message-core/Port.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace Frelk::Test
{

struct CSentFrame
{
    std::vector<std::uint8_t> Bytes;
    const Torva::Port::CProtocolBase* Protocol = nullptr;
    bool Sync = false;          // sent with SendSync
    std::int32_t Sequence = -1; // what Send returned; -1 for SendSync
};

class CTestPort : public Torva::Port::CPortUSBBase
{
public:
    static constexpr std::uint32_t DefaultMaxMsgSize = 49152;
    // First transport code of this port; GetPortErrorText names codes from here up.
    static constexpr std::int32_t TransportErrorBase = 13;

    explicit CTestPort(std::uint32_t maxMsgSize = DefaultMaxMsgSize);
    ~CTestPort() override;

    // Records the frame (GetPos() / 8 bytes from GetData()) and passes it to the peer, if any.
    // Send returns the write's sequence number (0, 1, 2, ... per port) and SendSync 0; with a
    // send failure set, nothing is recorded, every protocol gets OnError and they return -1 / 1.
    std::int32_t Send(Torva::Port::CProtocolBase* protocol, Torva::CBitStreamO& frame) override;
    std::int32_t SendSync(Torva::Port::CProtocolBase* protocol, Torva::CBitStreamO& frame) override;
    std::uint32_t GetMaxMsgSize() const override { return m_maxMsgSize; }
    std::string GetPortErrorText(const Torva::Port::CPortError& error) const override;

    void SetMaxMsgSize(std::uint32_t bytes) { m_maxMsgSize = bytes; }
    // A code of 0 makes sends succeed again; any other code makes them fail with it.
    void SetSendFailure(std::int32_t code) { m_sendFailure = code; }

    const std::vector<CSentFrame>& GetSentFrames() const { return m_sent; }
    const CSentFrame& LastSent() const { return m_sent.back(); }
    void ClearSentFrames() { m_sent.clear(); }

    // Calls Receive over a stream of exactly these bytes and, like the transport port, sends a
    // frame error to every protocol with BroadcastError. Returns Receive's code.
    std::int32_t Inject(const std::uint8_t* data, std::size_t size);
    std::int32_t Inject(const std::vector<std::uint8_t>& bytes) { return Inject(bytes.data(), bytes.size()); }
    // Codes Receive returned for every injected or delivered block, in order.
    const std::vector<std::int32_t>& GetReceiveResults() const { return m_receiveResults; }

    // Completes the queued writes so far: OnSent(sequence) on each sender still registered.
    void CompletePendingSends();

    // Joins this port and another one both ways; frames sent by one are received by the other.
    // A frame sent from inside a callback is delivered after that callback returns, never nested.
    void ConnectPeer(CTestPort& peer);
    void DisconnectPeer();
    // For the current connection: with auto delivery off, frames wait until DeliverPending.
    void SetAutoDeliver(bool on);
    void DeliverPending();
    std::size_t PendingDeliveries() const;

private:
    struct CLink;

    std::int32_t Transmit(Torva::Port::CProtocolBase* protocol, Torva::CBitStreamO& frame, bool sync);

    std::uint32_t m_maxMsgSize;
    std::int32_t m_sendFailure = 0;
    std::int32_t m_nextSequence = 0;
    std::vector<CSentFrame> m_sent;
    std::vector<std::int32_t> m_receiveResults;
    std::deque<std::pair<Torva::Port::CProtocolBase*, std::int32_t>> m_pendingSends;
    std::shared_ptr<CLink> m_link;
};

} // namespace Frelk::Test

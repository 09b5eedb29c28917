/*
 * Implements a port over memory. Sends are recorded and, when the port is joined to a peer, queued
 * on a shared link and delivered to the peer's Inject. Async sends also wait in a per-port queue
 * until CompletePendingSends reports them with OnSent. Received blocks go through Receive, and
 * failing codes are broadcast as errors.
 */
#include "tests/support/TestPort.h"

#include <array>
#include <utility>

namespace Frelk::Test
{

using Torva::CBitStreamI;
using Torva::CBitStreamO;
using Torva::Port::CPortError;
using Torva::Port::CProtocolBase;

// The connection of two ports: one queue of frames in flight, drained by whichever call comes
// first, so that a reply sent from inside a dispatch waits for that dispatch to return.
struct CTestPort::CLink
{
    // Both joined ports; each of them holds the same shared link.
    std::array<CTestPort*, 2> Ports{};
    std::deque<std::pair<CTestPort*, std::vector<std::uint8_t>>> InFlight;
    // Set while Drain runs, so a Drain reached from inside a delivery returns at once and the
    // outer loop picks up the new frame.
    bool Delivering = false;
    bool AutoDeliver = true;

    CTestPort* PeerOf(const CTestPort* port) const { return Ports[0] == port ? Ports[1] : Ports[0]; }

    void Drain()
    {
        if (Delivering)
        {
            return;
        }
        Delivering = true;
        while (!InFlight.empty())
        {
            // The frame is taken off the queue before Inject can add more frames to it.
            auto [target, bytes] = std::move(InFlight.front());
            InFlight.pop_front();
            target->Inject(bytes);
        }
        Delivering = false;
    }
};

CTestPort::CTestPort(std::uint32_t maxMsgSize) : m_maxMsgSize(maxMsgSize) {}

CTestPort::~CTestPort()
{
    DisconnectPeer();
}

std::int32_t CTestPort::Send(CProtocolBase* protocol, CBitStreamO& frame)
{
    return Transmit(protocol, frame, false);
}

std::int32_t CTestPort::SendSync(CProtocolBase* protocol, CBitStreamO& frame)
{
    return Transmit(protocol, frame, true);
}

std::int32_t CTestPort::Transmit(CProtocolBase* protocol, CBitStreamO& frame, bool sync)
{
    if (m_sendFailure != 0)
    {
        BroadcastError(CPortError{m_sendFailure, 0});
        return sync ? 1 : -1;
    }
    const std::uint8_t* data = frame.GetData();
    // GetPos counts bits, so a trailing partial byte is dropped; for example, 20 bits give 2
    // bytes.
    std::vector<std::uint8_t> bytes(data, data + frame.GetPos() / 8);
    const std::int32_t sequence = sync ? -1 : m_nextSequence++;
    m_sent.push_back(CSentFrame{bytes, protocol, sync, sequence});
    if (!sync)
    {
        m_pendingSends.emplace_back(protocol, sequence);
    }
    // The local copy keeps the link alive if a delivery disconnects the ports.
    if (const std::shared_ptr<CLink> link = m_link)
    {
        link->InFlight.emplace_back(link->PeerOf(this), std::move(bytes));
        if (link->AutoDeliver)
        {
            link->Drain();
        }
    }
    return sync ? 0 : sequence;
}

std::string CTestPort::GetPortErrorText(const CPortError& error) const
{
    if (error.Code >= TransportErrorBase)
    {
        return "Test transport error " + std::to_string(error.Code);
    }
    return "Unknown error " + std::to_string(error.Code);
}

std::int32_t CTestPort::Inject(const std::uint8_t* data, std::size_t size)
{
    // An exact-size copy, so that a read past the block is caught by the sanitizers.
    const std::vector<std::uint8_t> block(data, data + size);
    CBitStreamI stream(block.data(), static_cast<std::uint32_t>(block.size() * 8));
    const std::int32_t code = Receive(stream);
    m_receiveResults.push_back(code);
    if (code != Torva::Port::PortOk)
    {
        BroadcastError(CPortError{code, 0});
    }
    return code;
}

void CTestPort::CompletePendingSends()
{
    // Moved out first, so an OnSent that sends again queues into a fresh list, which waits for the
    // next call.
    auto completed = std::move(m_pendingSends);
    m_pendingSends.clear();
    for (const auto& [protocol, sequence] : completed)
    {
        // A protocol that was unregistered after it sent gets no callback.
        if (IsRegistered(protocol))
        {
            protocol->OnSent(static_cast<std::uint32_t>(sequence));
        }
    }
}

void CTestPort::ConnectPeer(CTestPort& peer)
{
    // Each port first leaves any link it had, so its old peer is left unjoined.
    DisconnectPeer();
    peer.DisconnectPeer();
    auto link = std::make_shared<CLink>();
    link->Ports = {this, &peer};
    m_link = link;
    peer.m_link = link;
}

void CTestPort::DisconnectPeer()
{
    const std::shared_ptr<CLink> link = std::move(m_link);
    if (!link)
    {
        return;
    }
    // Frames still in flight are dropped, including those headed for the peer.
    link->InFlight.clear();
    for (CTestPort* port : link->Ports)
    {
        if (port)
        {
            port->m_link.reset();
        }
    }
}

void CTestPort::SetAutoDeliver(bool on)
{
    if (m_link)
    {
        m_link->AutoDeliver = on;
    }
}

void CTestPort::DeliverPending()
{
    if (const std::shared_ptr<CLink> link = m_link)
    {
        link->Drain();
    }
}

std::size_t CTestPort::PendingDeliveries() const
{
    // Counts the frames queued on the link in either direction.
    return m_link ? m_link->InFlight.size() : 0;
}

} // namespace Frelk::Test

// Messages, protocols and ports: a message writes and reads itself through bit streams, a
// protocol dispatches received frames to one callback per message type, and a port frames
// outgoing messages and routes checked incoming frames to the protocol named in their header.
#pragma once

#include "message-core/BitStream.h"
#include "message-core/FrameObserver.h"

#include <array>
#include <cstdint>
#include <string>

namespace Torva::Port
{

class CPortBase;
class CProtocolBase;

// Frame errors raised by Receive and the codes a concrete port adds from 13 up.
enum EPortErrorCode : std::int32_t
{
    PortOk = 0,
    PortFailure = 1,
    PortCrcError = 2,
    PortBufferSizeError = 3,
    PortUnknownProtocol = 4,
    PortUnregisteredProtocol = 5,
    PortSendFailed = 6,
    PortUnknownMessage = 7,
};

struct CPortError
{
    std::int32_t Code = 0;
    std::int32_t Detail = 0;
};

// Header of the frame being dispatched.
struct CMsgHeader
{
    std::int32_t ProtocolId = 0;
    std::uint32_t Version = 0;
    std::uint32_t MsgId = 0;
    bool SevenBit = false;
    std::uint32_t PayloadSize = 0;
};

class CMsgBase
{
public:
    explicit CMsgBase(CProtocolBase* protocol) : m_protocol(protocol) {}
    virtual ~CMsgBase() = default;

    // Both return the stream position in bytes after the trailer; for Write that is the frame length.
    virtual std::uint32_t Write(CBitStreamO& stream) const = 0;
    virtual std::uint32_t Read(CBitStreamI& stream) = 0;

    CProtocolBase* GetProtocol() const { return m_protocol; }

protected:
    void ReadHeader(CBitStreamI& stream, std::uint32_t msgId, CMsgHeader* header) const;
    void WriteHeader(CBitStreamO& stream, std::uint32_t msgId, bool* sevenBit) const;
    void ReadTrailer(CBitStreamI& stream) const;
    void WriteTrailer(CBitStreamO& stream) const;

private:
    CProtocolBase* m_protocol;
};

class CProtocolBase
{
public:
    CProtocolBase(CPortBase* port, std::uint32_t version) : m_port(port), m_version(version) {}
    virtual ~CProtocolBase() = default;

    virtual void OnSent(std::uint32_t sequenceNumber);
    virtual void Dispatch(CBitStreamI& frame, const CMsgHeader& header) = 0;
    virtual void OnPortOpened();
    virtual void OnPortClosed();
    virtual void OnError(const CPortError& error);
    virtual std::int32_t GetId() const = 0;

    // Hands a written frame to the port's queued send; the result is the write's sequence
    // number, or -1 when the send failed, there is no port, or the frame overran its buffer
    // (such a frame is never sent).
    std::int32_t Send(CBitStreamO& stream);
    std::string GetErrorText(const CPortError& error) const;
    // The port's judgement (CPortBase::IsPeerGone); no without a port.
    bool IsPeerGone(const CPortError& error) const;

    std::uint32_t GetVersion() const { return m_version; }
    CPortBase* GetPort() const { return m_port; }

protected:
    void SetPort(CPortBase* port) { m_port = port; }
    // Reads a received message; false when its fields ran past the end of the frame, in which
    // case Dispatch drops it without calling its callback.
    static bool ReadMessage(CMsgBase& message, CBitStreamI& frame);

private:
    CPortBase* m_port;
    std::uint32_t m_version;
};

// Fills free places of every port's protocol table and ignores everything.
class CProtocolDummy final : public CProtocolBase
{
public:
    CProtocolDummy() : CProtocolBase(nullptr, 0) {}
    void Dispatch(CBitStreamI&, const CMsgHeader&) override {}
    std::int32_t GetId() const override { return 0; }

    static CProtocolDummy& Instance();
};

class CPortBase
{
public:
    static constexpr std::size_t ProtocolCount = 16;

    CPortBase();
    virtual ~CPortBase() = default;
    CPortBase(const CPortBase&) = delete;
    CPortBase& operator=(const CPortBase&) = delete;

    // Register returns the table index, the protocol's id; a protocol whose id is outside
    // 0..15 is not registered (-1). Unregister empties the place of the protocol's id.
    virtual std::int32_t Register(CProtocolBase* protocol);
    virtual void Unregister(CProtocolBase* protocol);
    virtual std::int32_t Receive(CBitStreamI& frame) = 0;
    virtual std::int32_t SendSync(CProtocolBase* protocol, CBitStreamO& frame) = 0;
    virtual std::int32_t Send(CProtocolBase* protocol, CBitStreamO& frame) = 0;
    virtual std::uint32_t GetHeaderSize() const = 0;
    virtual std::uint32_t GetTrailerSize() const = 0;
    virtual std::uint32_t GetMaxMsgSize() const = 0;
    virtual std::string GetPortErrorText(const CPortError& error) const = 0;
    // Whether the error says that the peer has left the link, not just that a transfer failed
    // while it is still there. A port that cannot tell says no.
    virtual bool IsPeerGone(const CPortError& error) const;
    virtual void ReadHeader(CProtocolBase* protocol, CBitStreamI& stream, std::uint32_t msgId,
                            CMsgHeader* header) = 0;
    virtual void WriteHeader(CProtocolBase* protocol, CBitStreamO& stream, std::uint32_t msgId,
                             bool* sevenBit) = 0;
    virtual std::uint16_t ReadTrailer(CProtocolBase* protocol, CBitStreamI& stream) = 0;
    virtual void WriteTrailer(CProtocolBase* protocol, CBitStreamO& stream) = 0;

    std::string GetErrorText(const CPortError& error) const;
    bool IsRegistered(const CProtocolBase* protocol) const;
    void BroadcastOpen();
    void BroadcastClose();
    void BroadcastError(const CPortError& error);
    // Null for none; the observer must outlive the port.
    void SetFrameObserver(IFrameObserver* observer) { m_frameObserver = observer; }
    IFrameObserver* GetFrameObserver() const { return m_frameObserver; }

protected:
    CProtocolBase* ProtocolAt(std::int32_t id) const { return m_protocols[static_cast<std::size_t>(id)]; }
    CMsgHeader& CurrentHeader() { return m_header; }

private:
    std::array<CProtocolBase*, ProtocolCount> m_protocols;
    CMsgHeader m_header;
    IFrameObserver* m_frameObserver = nullptr;
};

// The USB frame: Length, ProtocolId, Version and MsgId as 32-bit big-endian words, the
// payload, and a CRC-16 over everything before it.
class CPortUSBBase : public CPortBase
{
public:
    static constexpr std::uint32_t HeaderSize = 16;
    static constexpr std::uint32_t TrailerSize = 2;
    static constexpr std::uint32_t MinFrameSize = HeaderSize + TrailerSize;

    std::int32_t Receive(CBitStreamI& frame) override;
    std::uint32_t GetHeaderSize() const override { return HeaderSize; }
    std::uint32_t GetTrailerSize() const override { return TrailerSize; }
    void ReadHeader(CProtocolBase* protocol, CBitStreamI& stream, std::uint32_t msgId,
                    CMsgHeader* header) override;
    void WriteHeader(CProtocolBase* protocol, CBitStreamO& stream, std::uint32_t msgId,
                     bool* sevenBit) override;
    std::uint16_t ReadTrailer(CProtocolBase* protocol, CBitStreamI& stream) override;
    void WriteTrailer(CProtocolBase* protocol, CBitStreamO& stream) override;
};

} // namespace Torva::Port

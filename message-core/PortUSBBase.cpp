#include "message-core/Crc16.h"
#include "message-core/Port.h"

namespace Torva::Port
{

// Checks run in a fixed order (length, CRC, protocol id), so a block that is both short and
// corrupt reports a size error.
std::int32_t CPortUSBBase::Receive(CBitStreamI& frame)
{
    const std::uint32_t received = frame.GetSize() / 8;
    if (received < MinFrameSize || frame.GetU32() != received)
    {
        return PortBufferSizeError;
    }
    const std::uint32_t crc = frame.PeekBits(8 * received - 8 * TrailerSize, 16);
    if (crc != Crc16(frame.GetData(), received - TrailerSize))
    {
        return PortCrcError;
    }
    const auto protocolId = static_cast<std::int32_t>(frame.GetU32());
    if (protocolId < 0 || protocolId >= static_cast<std::int32_t>(ProtocolCount))
    {
        return PortUnknownProtocol;
    }
    CMsgHeader& header = CurrentHeader();
    header.ProtocolId = protocolId;
    header.Version = frame.GetU32();
    header.MsgId = frame.GetU32();
    header.SevenBit = false;
    header.PayloadSize = received - MinFrameSize;
    ReportReceivedFrame(GetFrameObserver(), static_cast<std::uint32_t>(protocolId), header.MsgId, received);
    ProtocolAt(protocolId)->Dispatch(frame, header);
    return PortOk;
}

void CPortUSBBase::ReadHeader(CProtocolBase*, CBitStreamI&, std::uint32_t, CMsgHeader* header)
{
    if (header)
    {
        *header = CurrentHeader();
    }
}

// Length is left to WriteTrailer, which knows the final size.
void CPortUSBBase::WriteHeader(CProtocolBase* protocol, CBitStreamO& stream, std::uint32_t msgId,
                               bool* sevenBit)
{
    stream.Seek(32);
    stream.PutU32(static_cast<std::uint32_t>(protocol->GetId()));
    stream.PutU32(protocol->GetVersion());
    stream.PutU32(msgId);
    if (sevenBit)
    {
        *sevenBit = false;
    }
}

// The CRC was checked by Receive before dispatch.
std::uint16_t CPortUSBBase::ReadTrailer(CProtocolBase*, CBitStreamI& stream)
{
    return stream.GetU16();
}

void CPortUSBBase::WriteTrailer(CProtocolBase*, CBitStreamO& stream)
{
    const std::uint32_t length = stream.GetPos() / 8;
    stream.PutBitsAt(0, length + TrailerSize, 32);
    stream.PutU16(Crc16(stream.GetData(), length));
}

} // namespace Torva::Port

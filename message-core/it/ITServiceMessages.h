// IT messages that this tool parses but neither sends nor interprets: checksums, memory dump
// and write, and identification. Their field names are positional.
#pragma once

#include "message-core/MsgSet.h"

#include <cstdint>

namespace Torva::Protocol::IT
{

using Port::CFramedMsg;
using Port::CProtocolBase;

// Body order on the wire is Byte0, Byte1, Long2, Long3; the reply to this id 12 is CRpyChecksum
// with id 13.
class CReqChecksum final : public CFramedMsg
{
public:
    static constexpr std::uint32_t Id = 12;
    explicit CReqChecksum(CProtocolBase* protocol) : CFramedMsg(protocol, Id) {}

    // Byte0 and Byte1 are single stream bytes; Long2 and Long3 use the 32-bit field codec.
    std::uint8_t Byte0 = 0;
    std::uint8_t Byte1 = 0;
    std::uint32_t Long2 = 0;
    std::uint32_t Long3 = 0;

private:
    void WriteFields(bool sevenBit, CBitStreamO& stream) const override;
    void ReadFields(bool sevenBit, CBitStreamI& stream) override;
};

class CRpyChecksum final : public CFramedMsg
{
public:
    static constexpr std::uint32_t Id = 13;
    explicit CRpyChecksum(CProtocolBase* protocol) : CFramedMsg(protocol, Id) {}

    // One stream byte, then Checksum as a 32-bit field.
    std::uint8_t Byte0 = 0;
    std::uint32_t Checksum = 0;

private:
    void WriteFields(bool sevenBit, CBitStreamO& stream) const override;
    void ReadFields(bool sevenBit, CBitStreamI& stream) override;
};

class CReqMemDump final : public CFramedMsg
{
public:
    static constexpr std::uint32_t Id = 14;
    explicit CReqMemDump(CProtocolBase* protocol) : CFramedMsg(protocol, Id) {}

    // Two 16-bit fields, then two 32-bit fields; answered by CAckMemDump with id 15.
    std::uint16_t Word0 = 0;
    std::uint16_t Word1 = 0;
    std::uint32_t Long2 = 0;
    std::uint32_t Long3 = 0;

private:
    void WriteFields(bool sevenBit, CBitStreamO& stream) const override;
    void ReadFields(bool sevenBit, CBitStreamI& stream) override;
};

// A received Data is valid during the callback only.
class CAckMemDump final : public CFramedMsg
{
public:
    static constexpr std::uint32_t Id = 15;
    explicit CAckMemDump(CProtocolBase* protocol) : CFramedMsg(protocol, Id) {}

    // Starts at 0, which reads as success until set, unlike the IT ack base whose status starts
    // unset.
    std::uint16_t Status = 0;
    // Counts the bytes at Data and is written ahead of them as a 32-bit field.
    std::uint32_t Length = 0;
    // Not owned by the message; when sending, the bytes are copied into the frame at write time,
    // so they must stay valid until then.
    const std::uint8_t* Data = nullptr;

private:
    void WriteFields(bool sevenBit, CBitStreamO& stream) const override;
    void ReadFields(bool sevenBit, CBitStreamI& stream) override;
};

// Long3 is on the wire from protocol version 1 on. A received Data is valid during the
// callback only.
class CReqMemWrite final : public CFramedMsg
{
public:
    static constexpr std::uint32_t Id = 16;
    static constexpr std::uint32_t Long3Version = 1;
    explicit CReqMemWrite(CProtocolBase* protocol) : CFramedMsg(protocol, Id) {}

    std::uint16_t Word0 = 0;
    std::uint16_t Word1 = 0;
    std::uint32_t Long2 = 0;
    // Sits between Long2 and the data field when present.
    std::uint32_t Long3 = 0;
    std::uint32_t Length = 0;
    const std::uint8_t* Data = nullptr;

private:
    void WriteFields(bool sevenBit, CBitStreamO& stream) const override;
    void ReadFields(bool sevenBit, CBitStreamI& stream) override;
    // Uses the message's protocol version, e.g. 0 gives false and 3 gives true.
    bool HasLong3() const { return ProtocolVersion() >= Long3Version; }
};

class CAckMemWrite final : public CFramedMsg
{
public:
    // Id 17, the reply to CReqMemWrite with id 16.
    static constexpr std::uint32_t Id = 17;
    explicit CAckMemWrite(CProtocolBase* protocol) : CFramedMsg(protocol, Id) {}

    std::uint16_t Status = 0;
    // A 32-bit field following the 16-bit Status.
    std::uint32_t Long1 = 0;

private:
    void WriteFields(bool sevenBit, CBitStreamO& stream) const override;
    void ReadFields(bool sevenBit, CBitStreamI& stream) override;
};

// Declares no fields of its own; its acknowledgement is CAckUpdRefChecksum with id 19.
class CReqUpdRefChecksum final : public CFramedMsg
{
public:
    static constexpr std::uint32_t Id = 18;
    explicit CReqUpdRefChecksum(CProtocolBase* protocol) : CFramedMsg(protocol, Id) {}
};

// Declares no fields of its own; answered by CAckIdentify with id 21.
class CReqIdentify final : public CFramedMsg
{
public:
    static constexpr std::uint32_t Id = 20;
    explicit CReqIdentify(CProtocolBase* protocol) : CFramedMsg(protocol, Id) {}
};

} // namespace Torva::Protocol::IT

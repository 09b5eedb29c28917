// The ten messages of the Ctrl protocol: versions, offered protocols, reboot and boot requests,
// and the serial-number pair.
#pragma once

#include "message-core/MsgSet.h"

#include <array>
#include <cstdint>

namespace Torva::Protocol::Ctrl
{

using Port::CFramedMsg;
using Port::CProtocolBase;

// Has no payload, so it keeps CFramedMsg's empty field methods and its frame is only header and
// trailer.
class CQryVersion final : public CFramedMsg
{
public:
    // Ids 0..9 are exactly the cases in CCtrlBase::Dispatch; a new message needs both its id here
    // and a case there.
    static constexpr std::uint32_t Id = 0;
    explicit CQryVersion(CProtocolBase* protocol) : CFramedMsg(protocol, Id) {}
};

class CRpyVersion final : public CFramedMsg
{
public:
    static constexpr std::uint32_t Id = 1;
    explicit CRpyVersion(CProtocolBase* protocol) : CFramedMsg(protocol, Id) {}

    // Written in declaration order: two bytes, a 16-bit word, two more bytes, two words and a
    // 32-bit value.
    std::uint8_t Byte0 = 0;
    std::uint8_t Byte1 = 0;
    std::uint16_t Word2 = 0;
    std::uint32_t Mode = 0; // 4: the instrument runs its update mode
    // Holds 32 bits, but only the low byte is sent.
    std::uint32_t Byte4 = 0;
    std::uint16_t Word5 = 0;
    std::uint16_t Word6 = 0;
    std::uint32_t Long7 = 0;

private:
    void WriteFields(bool sevenBit, CBitStreamO& stream) const override;
    void ReadFields(bool sevenBit, CBitStreamI& stream) override;
};

// Has no payload.
class CQryProtocol final : public CFramedMsg
{
public:
    static constexpr std::uint32_t Id = 2;
    explicit CQryProtocol(CProtocolBase* protocol) : CFramedMsg(protocol, Id) {}
};

// The protocols the instrument speaks, indexed by protocol id; ids of 16 and up are skipped.
class CRpyProtocol final : public CFramedMsg
{
public:
    static constexpr std::uint32_t Id = 3;
    // Equal to CPortBase::ProtocolCount but declared separately; it bounds both the pairs that are
    // written and the ids accepted on read.
    static constexpr std::size_t ProtocolCount = 16;
    explicit CRpyProtocol(CProtocolBase* protocol) : CFramedMsg(protocol, Id) {}

    // Only ids marked here are sent, each as an id and version pair; Versions of unmarked ids are
    // ignored.
    std::array<bool, ProtocolCount> Supported{};
    // Held as 32 bits, but sent and received as one byte.
    std::array<std::uint32_t, ProtocolCount> Versions{};

private:
    void WriteFields(bool sevenBit, CBitStreamO& stream) const override;
    void ReadFields(bool sevenBit, CBitStreamI& stream) override;
};

class CReqReboot final : public CFramedMsg
{
public:
    static constexpr std::uint32_t Id = 4;
    explicit CReqReboot(CProtocolBase* protocol) : CFramedMsg(protocol, Id) {}

    std::uint8_t Mode = 0; // sent masked with 0x7F

private:
    void WriteFields(bool sevenBit, CBitStreamO& stream) const override;
    void ReadFields(bool sevenBit, CBitStreamI& stream) override;
};

class CReqBoot final : public CFramedMsg
{
public:
    static constexpr std::uint32_t Id = 5;
    explicit CReqBoot(CProtocolBase* protocol) : CFramedMsg(protocol, Id) {}

    // Encoded by the 32-bit codec, so its wire form depends on the seven-bit flag.
    std::uint32_t Address = 0;

private:
    void WriteFields(bool sevenBit, CBitStreamO& stream) const override;
    void ReadFields(bool sevenBit, CBitStreamI& stream) override;
};

class CQryVersionSpec final : public CFramedMsg
{
public:
    static constexpr std::uint32_t Id = 6;
    explicit CQryVersionSpec(CProtocolBase* protocol) : CFramedMsg(protocol, Id) {}

    // Sent as a full byte, with no masking in the 7-bit form.
    std::uint8_t Item = 0; // component code

private:
    void WriteFields(bool sevenBit, CBitStreamO& stream) const override;
    void ReadFields(bool sevenBit, CBitStreamI& stream) override;
};

class CRpyVersionSpec final : public CFramedMsg
{
public:
    static constexpr std::uint32_t Id = 7;
    // Status code reported when the requested version is not available.
    static constexpr std::uint8_t StatusUnavailable = 3;
    explicit CRpyVersionSpec(CProtocolBase* protocol) : CFramedMsg(protocol, Id) {}

    // The defaults make an unfilled reply say unavailable, with 0xFFFF in both numbers.
    std::uint8_t Status = StatusUnavailable;
    std::uint16_t Version = 0xFFFF; // hundredths
    // Like Version, encoded by the 16-bit codec.
    std::uint16_t Build = 0xFFFF;

private:
    void WriteFields(bool sevenBit, CBitStreamO& stream) const override;
    void ReadFields(bool sevenBit, CBitStreamI& stream) override;
};

class CReqSetSerial final : public CFramedMsg
{
public:
    static constexpr std::uint32_t Id = 8;
    explicit CReqSetSerial(CProtocolBase* protocol) : CFramedMsg(protocol, Id) {}

    // Encoded by the 32-bit codec, so its wire form depends on the seven-bit flag.
    std::uint32_t Serial = 0;

private:
    void WriteFields(bool sevenBit, CBitStreamO& stream) const override;
    void ReadFields(bool sevenBit, CBitStreamI& stream) override;
};

class CAckSetSerial final : public CFramedMsg
{
public:
    static constexpr std::uint32_t Id = 9;
    explicit CAckSetSerial(CProtocolBase* protocol) : CFramedMsg(protocol, Id) {}

    // One byte in both forms, written without masking.
    std::uint8_t Status = 0;

private:
    void WriteFields(bool sevenBit, CBitStreamO& stream) const override;
    void ReadFields(bool sevenBit, CBitStreamI& stream) override;
};

} // namespace Torva::Protocol::Ctrl

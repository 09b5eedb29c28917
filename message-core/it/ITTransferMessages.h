// The requests of an image transfer: begin, data, end, sector erase and reset.
#pragma once

#include "message-core/MsgSet.h"

#include <cstdint>

namespace Torva::Protocol::IT
{

using Port::CFramedMsg;
using Port::CProtocolBase;

// List and Area select a memory area of the info reply.
class CReqXfrBegin final : public CFramedMsg
{
public:
    static constexpr std::uint32_t Id = 2;
    explicit CReqXfrBegin(CProtocolBase* protocol) : CFramedMsg(protocol, Id) {}

    std::uint16_t List = 0;
    std::uint16_t Area = 0;
    std::uint32_t Address = 0;
    std::uint32_t Length = 0; // image bytes that will follow

private:
    void WriteFields(bool sevenBit, CBitStreamO& stream) const override;
    void ReadFields(bool sevenBit, CBitStreamI& stream) override;
};

// One chunk of the image. A received Data is valid during the callback only.
class CReqXfrData final : public CFramedMsg
{
public:
    static constexpr std::uint32_t Id = 4;
    explicit CReqXfrData(CProtocolBase* protocol) : CFramedMsg(protocol, Id) {}

    std::uint32_t Length = 0;
    const std::uint8_t* Data = nullptr;

private:
    void WriteFields(bool sevenBit, CBitStreamO& stream) const override;
    void ReadFields(bool sevenBit, CBitStreamI& stream) override;
};

class CReqXfrEnd final : public CFramedMsg
{
public:
    static constexpr std::uint32_t Id = 6;
    explicit CReqXfrEnd(CProtocolBase* protocol) : CFramedMsg(protocol, Id) {}

    std::uint16_t Checksum = 0; // low 16 bits of the sum of all image bytes

private:
    void WriteFields(bool sevenBit, CBitStreamO& stream) const override;
    void ReadFields(bool sevenBit, CBitStreamI& stream) override;
};

class CReqErase final : public CFramedMsg
{
public:
    static constexpr std::uint32_t Id = 8;
    explicit CReqErase(CProtocolBase* protocol) : CFramedMsg(protocol, Id) {}

    std::uint16_t List = 0;
    std::uint16_t Area = 0;
    std::uint32_t Sector = 0; // within the selected area, from 0

private:
    void WriteFields(bool sevenBit, CBitStreamO& stream) const override;
    void ReadFields(bool sevenBit, CBitStreamI& stream) override;
};

class CReqReset final : public CFramedMsg
{
public:
    static constexpr std::uint32_t Id = 10;
    explicit CReqReset(CProtocolBase* protocol) : CFramedMsg(protocol, Id) {}
};

} // namespace Torva::Protocol::IT

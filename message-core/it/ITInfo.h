// The memory description of the IT protocol: the query and its reply of three memory lists.
#pragma once

#include "message-core/MsgSet.h"

#include <array>
#include <cstdint>

namespace Torva::Protocol::IT
{

using Port::CFramedMsg;
using Port::CProtocolBase;

struct CMemoryArea
{
    std::uint32_t StartAddress = 0;
    std::uint32_t SectorCount = 0;
    std::uint32_t SectorSize = 0;
    // On the wire only from protocol version 3 on; not interpreted.
    std::array<std::uint8_t, 8> Ext0{};
    std::uint32_t Ext1 = 0;
};

struct CMemoryList
{
    static constexpr std::uint16_t MaxAreas = 16;

    // As received; a count above MaxAreas carries no areas.
    std::uint16_t Count = 0;
    std::array<CMemoryArea, MaxAreas> Areas{};

    // The number of entries of Areas that hold an area.
    std::uint16_t HeldAreas() const { return Count <= MaxAreas ? Count : 0; }
};

class CQryInfo final : public CFramedMsg
{
public:
    static constexpr std::uint32_t Id = 0;
    explicit CQryInfo(CProtocolBase* protocol) : CFramedMsg(protocol, Id) {}
};

class CRpyInfo final : public CFramedMsg
{
public:
    static constexpr std::uint32_t Id = 1;
    static constexpr std::size_t ListCount = 3;
    // First protocol version whose areas carry Ext0 and Ext1.
    static constexpr std::uint32_t ExtendedAreaVersion = 3;

    explicit CRpyInfo(CProtocolBase* protocol) : CFramedMsg(protocol, Id) {}

    std::array<CMemoryList, ListCount> Lists{};

private:
    void WriteFields(bool sevenBit, CBitStreamO& stream) const override;
    void ReadFields(bool sevenBit, CBitStreamI& stream) override;
    void WriteArea(bool sevenBit, CBitStreamO& stream, const CMemoryArea& area) const;
    void ReadArea(bool sevenBit, CBitStreamI& stream, CMemoryArea& area) const;
    bool HasExtendedAreas() const { return ProtocolVersion() >= ExtendedAreaVersion; }
};

} // namespace Torva::Protocol::IT

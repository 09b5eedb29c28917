/*
 * Serializes the info reply as three memory lists in order, each a 16-bit count followed by its
 * areas. Read and write walk the same sequence, so a change to one must be mirrored in the other.
 */
#include "message-core/it/ITInfo.h"

#include "message-core/FieldCodec.h"

namespace Torva::Protocol::IT
{

void CRpyInfo::WriteFields(bool sevenBit, CBitStreamO& stream) const
{
    for (const CMemoryList& list : Lists)
    {
        // The count is sent as held even above 16, but then no areas follow, e.g. Count 20 sends
        // 20 and nothing else, and the reader, seeing 20, also reads none.
        WriteField16(sevenBit, stream, list.Count);
        for (std::uint16_t area = 0; area < list.HeldAreas(); ++area)
        {
            WriteArea(sevenBit, stream, list.Areas[area]);
        }
    }
}

void CRpyInfo::ReadFields(bool sevenBit, CBitStreamI& stream)
{
    for (CMemoryList& list : Lists)
    {
        list.Count = ReadField16(sevenBit, stream);
        for (std::uint16_t area = 0; area < list.HeldAreas(); ++area)
        {
            ReadArea(sevenBit, stream, list.Areas[area]);
        }
    }
}

void CRpyInfo::WriteArea(bool sevenBit, CBitStreamO& stream, const CMemoryArea& area) const
{
    WriteField32(sevenBit, stream, area.StartAddress);
    WriteField32(sevenBit, stream, area.SectorCount);
    WriteField32(sevenBit, stream, area.SectorSize);
    // From version 3 on, each area grows by eight single bytes and one more 32-bit field.
    if (HasExtendedAreas())
    {
        for (std::uint8_t byte : area.Ext0)
        {
            stream.PutU8(byte);
        }
        WriteField32(sevenBit, stream, area.Ext1);
    }
}

void CRpyInfo::ReadArea(bool sevenBit, CBitStreamI& stream, CMemoryArea& area) const
{
    area.StartAddress = ReadField32(sevenBit, stream);
    area.SectorCount = ReadField32(sevenBit, stream);
    area.SectorSize = ReadField32(sevenBit, stream);
    if (HasExtendedAreas())
    {
        for (std::uint8_t& byte : area.Ext0)
        {
            byte = stream.GetU8();
        }
        area.Ext1 = ReadField32(sevenBit, stream);
    }
}

} // namespace Torva::Protocol::IT

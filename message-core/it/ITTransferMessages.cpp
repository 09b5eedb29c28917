/*
 * Encodes and decodes the transfer requests field by field, each ReadFields mirroring its
 * WriteFields in order; CReqReset has no body and so no code here.
 */
#include "message-core/it/ITTransferMessages.h"

#include "message-core/FieldCodec.h"
#include "message-core/it/DataField.h"

namespace Torva::Protocol::IT
{

void CReqXfrBegin::WriteFields(bool sevenBit, CBitStreamO& stream) const
{
    // List and Area go first as 16-bit fields, then Address and Length as 32-bit fields; CReqErase
    // uses the same leading pair before its 32-bit sector.
    WriteField16(sevenBit, stream, List);
    WriteField16(sevenBit, stream, Area);
    WriteField32(sevenBit, stream, Address);
    WriteField32(sevenBit, stream, Length);
}

void CReqXfrBegin::ReadFields(bool sevenBit, CBitStreamI& stream)
{
    List = ReadField16(sevenBit, stream);
    Area = ReadField16(sevenBit, stream);
    Address = ReadField32(sevenBit, stream);
    Length = ReadField32(sevenBit, stream);
}

void CReqXfrData::WriteFields(bool sevenBit, CBitStreamO& stream) const
{
    // The whole body is the data field: a 32-bit length and the chunk bytes.
    WriteDataField(sevenBit, stream, Data, Length);
}

void CReqXfrData::ReadFields(bool sevenBit, CBitStreamI& stream)
{
    ReadDataField(sevenBit, stream, Data, Length);
}

void CReqXfrEnd::WriteFields(bool sevenBit, CBitStreamO& stream) const
{
    WriteField16(sevenBit, stream, Checksum);
}

void CReqXfrEnd::ReadFields(bool sevenBit, CBitStreamI& stream)
{
    Checksum = ReadField16(sevenBit, stream);
}

void CReqErase::WriteFields(bool sevenBit, CBitStreamO& stream) const
{
    WriteField16(sevenBit, stream, List);
    WriteField16(sevenBit, stream, Area);
    WriteField32(sevenBit, stream, Sector);
}

void CReqErase::ReadFields(bool sevenBit, CBitStreamI& stream)
{
    List = ReadField16(sevenBit, stream);
    Area = ReadField16(sevenBit, stream);
    Sector = ReadField32(sevenBit, stream);
}

} // namespace Torva::Protocol::IT

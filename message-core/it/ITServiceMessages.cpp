/*
 * Encodes and decodes the service messages field by field in a fixed order, using the codec's 16-
 * and 32-bit fields, single bytes put straight on the stream, and the shared data field for the
 * memory dump and write payloads. Each ReadFields must consume exactly what its WriteFields
 * produces, in the same order.
 */
#include "message-core/it/ITServiceMessages.h"

#include "message-core/FieldCodec.h"
#include "message-core/it/DataField.h"

namespace Torva::Protocol::IT
{

void CReqChecksum::WriteFields(bool sevenBit, CBitStreamO& stream) const
{
    // The two byte fields go straight to the stream rather than through the codec, so they are not
    // given the sevenBit flag.
    stream.PutU8(Byte0);
    stream.PutU8(Byte1);
    WriteField32(sevenBit, stream, Long2);
    WriteField32(sevenBit, stream, Long3);
}

void CReqChecksum::ReadFields(bool sevenBit, CBitStreamI& stream)
{
    Byte0 = stream.GetU8();
    Byte1 = stream.GetU8();
    Long2 = ReadField32(sevenBit, stream);
    Long3 = ReadField32(sevenBit, stream);
}

void CRpyChecksum::WriteFields(bool sevenBit, CBitStreamO& stream) const
{
    stream.PutU8(Byte0);
    WriteField32(sevenBit, stream, Checksum);
}

void CRpyChecksum::ReadFields(bool sevenBit, CBitStreamI& stream)
{
    Byte0 = stream.GetU8();
    Checksum = ReadField32(sevenBit, stream);
}

void CReqMemDump::WriteFields(bool sevenBit, CBitStreamO& stream) const
{
    WriteField16(sevenBit, stream, Word0);
    WriteField16(sevenBit, stream, Word1);
    WriteField32(sevenBit, stream, Long2);
    WriteField32(sevenBit, stream, Long3);
}

void CReqMemDump::ReadFields(bool sevenBit, CBitStreamI& stream)
{
    Word0 = ReadField16(sevenBit, stream);
    Word1 = ReadField16(sevenBit, stream);
    Long2 = ReadField32(sevenBit, stream);
    Long3 = ReadField32(sevenBit, stream);
}

void CAckMemDump::WriteFields(bool sevenBit, CBitStreamO& stream) const
{
    WriteField16(sevenBit, stream, Status);
    WriteDataField(sevenBit, stream, Data, Length);
}

void CAckMemDump::ReadFields(bool sevenBit, CBitStreamI& stream)
{
    Status = ReadField16(sevenBit, stream);
    ReadDataField(sevenBit, stream, Data, Length);
}

void CReqMemWrite::WriteFields(bool sevenBit, CBitStreamO& stream) const
{
    WriteField16(sevenBit, stream, Word0);
    WriteField16(sevenBit, stream, Word1);
    WriteField32(sevenBit, stream, Long2);
    // Version 0 frames omit Long3, so there the data length follows Long2 directly.
    if (HasLong3())
    {
        WriteField32(sevenBit, stream, Long3);
    }
    WriteDataField(sevenBit, stream, Data, Length);
}

void CReqMemWrite::ReadFields(bool sevenBit, CBitStreamI& stream)
{
    Word0 = ReadField16(sevenBit, stream);
    Word1 = ReadField16(sevenBit, stream);
    Long2 = ReadField32(sevenBit, stream);
    // At version 0 Long3 is not assigned and keeps its earlier value, 0 for a fresh message.
    if (HasLong3())
    {
        Long3 = ReadField32(sevenBit, stream);
    }
    ReadDataField(sevenBit, stream, Data, Length);
}

void CAckMemWrite::WriteFields(bool sevenBit, CBitStreamO& stream) const
{
    // A 16-bit status and one 32-bit value, with no payload.
    WriteField16(sevenBit, stream, Status);
    WriteField32(sevenBit, stream, Long1);
}

void CAckMemWrite::ReadFields(bool sevenBit, CBitStreamI& stream)
{
    Status = ReadField16(sevenBit, stream);
    Long1 = ReadField32(sevenBit, stream);
}

} // namespace Torva::Protocol::IT

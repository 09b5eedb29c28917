/*
 * Payload layouts of the Ctrl messages. The 16-bit and 32-bit fields go through the field codecs,
 * so their encoding follows the frame's seven-bit flag, while 8-bit fields are always written as
 * single bytes. Each ReadFields reads in the same order that its WriteFields writes, so the two
 * must be changed together.
 */
#include "message-core/ctrl/CtrlMessages.h"

#include "message-core/FieldCodec.h"

namespace Torva::Protocol::Ctrl
{

namespace
{

// The 7-bit form keeps every byte's top bit clear, so 8-bit fields are masked there.
std::uint8_t SevenBitClean(bool sevenBit, std::uint32_t value)
{
    // For example, 0xC5 becomes 0x45 in the 7-bit form and stays 0xC5 otherwise.
    return static_cast<std::uint8_t>(sevenBit ? value & 0x7F : value);
}

} // namespace

void CRpyVersion::WriteFields(bool sevenBit, CBitStreamO& stream) const
{
    // Mode and Byte4 are 32-bit members, but only their low byte goes on the wire; 0x104 in the
    // plain form arrives as 0x04.
    stream.PutU8(SevenBitClean(sevenBit, Byte0));
    stream.PutU8(SevenBitClean(sevenBit, Byte1));
    WriteField16(sevenBit, stream, Word2);
    stream.PutU8(SevenBitClean(sevenBit, Mode));
    stream.PutU8(SevenBitClean(sevenBit, Byte4));
    WriteField16(sevenBit, stream, Word5);
    WriteField16(sevenBit, stream, Word6);
    WriteField32(sevenBit, stream, Long7);
}

void CRpyVersion::ReadFields(bool sevenBit, CBitStreamI& stream)
{
    // Byte fields are read the same way in both forms, since the writer has already cleared bit 7
    // where needed.
    Byte0 = stream.GetU8();
    Byte1 = stream.GetU8();
    Word2 = ReadField16(sevenBit, stream);
    Mode = stream.GetU8();
    Byte4 = stream.GetU8();
    Word5 = ReadField16(sevenBit, stream);
    Word6 = ReadField16(sevenBit, stream);
    Long7 = ReadField32(sevenBit, stream);
}

void CRpyProtocol::WriteFields(bool /*sevenBit*/, CBitStreamO& stream) const
{
    // A zero count byte reserves the place, which is patched at countPos once the supported ids
    // are counted. At most sixteen pairs fit, so the count always fits in 8 bits.
    const std::uint32_t countPos = stream.GetPos();
    stream.PutU8(0);
    std::uint32_t count = 0;
    for (std::size_t id = 0; id < ProtocolCount; ++id)
    {
        if (Supported[id])
        {
            stream.PutU8(static_cast<std::uint8_t>(id));
            // Only the low byte of each version is sent.
            stream.PutU8(static_cast<std::uint8_t>(Versions[id]));
            ++count;
        }
    }
    stream.PutBitsAt(countPos, count, 8);
}

void CRpyProtocol::ReadFields(bool /*sevenBit*/, CBitStreamI& stream)
{
    // Pairs whose id is 16 or more are still read so that the following pairs stay aligned. A
    // repeated id overwrites the earlier pair, and ids not named keep their defaults of false and
    // 0.
    const std::uint32_t count = stream.GetU8();
    for (std::uint32_t pair = 0; pair < count; ++pair)
    {
        const std::uint8_t id = stream.GetU8();
        const std::uint8_t version = stream.GetU8();
        if (id < ProtocolCount)
        {
            Supported[id] = true;
            Versions[id] = version;
        }
    }
}

void CReqReboot::WriteFields(bool /*sevenBit*/, CBitStreamO& stream) const
{
    // The mask applies in both forms, so a Mode of 0x84 goes out as 0x04.
    stream.PutU8(Mode & 0x7F);
}

void CReqReboot::ReadFields(bool /*sevenBit*/, CBitStreamI& stream)
{
    Mode = stream.GetU8();
}

void CReqBoot::WriteFields(bool sevenBit, CBitStreamO& stream) const
{
    WriteField32(sevenBit, stream, Address);
}

void CReqBoot::ReadFields(bool sevenBit, CBitStreamI& stream)
{
    Address = ReadField32(sevenBit, stream);
}

void CQryVersionSpec::WriteFields(bool /*sevenBit*/, CBitStreamO& stream) const
{
    stream.PutU8(Item);
}

void CQryVersionSpec::ReadFields(bool /*sevenBit*/, CBitStreamI& stream)
{
    Item = stream.GetU8();
}

void CRpyVersionSpec::WriteFields(bool sevenBit, CBitStreamO& stream) const
{
    // Status is one byte in both forms; only Version and Build follow the seven-bit flag.
    stream.PutU8(Status);
    WriteField16(sevenBit, stream, Version);
    WriteField16(sevenBit, stream, Build);
}

void CRpyVersionSpec::ReadFields(bool sevenBit, CBitStreamI& stream)
{
    Status = stream.GetU8();
    Version = ReadField16(sevenBit, stream);
    Build = ReadField16(sevenBit, stream);
}

void CReqSetSerial::WriteFields(bool sevenBit, CBitStreamO& stream) const
{
    WriteField32(sevenBit, stream, Serial);
}

void CReqSetSerial::ReadFields(bool sevenBit, CBitStreamI& stream)
{
    Serial = ReadField32(sevenBit, stream);
}

void CAckSetSerial::WriteFields(bool /*sevenBit*/, CBitStreamO& stream) const
{
    stream.PutU8(Status);
}

void CAckSetSerial::ReadFields(bool /*sevenBit*/, CBitStreamI& stream)
{
    Status = stream.GetU8();
}

} // namespace Torva::Protocol::Ctrl

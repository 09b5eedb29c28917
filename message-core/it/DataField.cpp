/*
 * Writes and reads a data field as a 32-bit length followed by that many bytes, both through the
 * shared field codec.
 */
#include "message-core/it/DataField.h"

#include "message-core/FieldCodec.h"

namespace Torva::Protocol::IT
{

void WriteDataField(bool sevenBit, CBitStreamO& stream, const std::uint8_t* data, std::uint32_t length)
{
    // A length without its bytes would make the reader take the following fields as data.
    if (data == nullptr)
    {
        length = 0;
    }
    WriteField32(sevenBit, stream, length);
    if (length > 0)
    {
        WriteFieldBytes(sevenBit, stream, data, length);
    }
}

void ReadDataField(bool sevenBit, CBitStreamI& stream, const std::uint8_t*& data, std::uint32_t& length)
{
    length = ReadField32(sevenBit, stream);
    data = ReadFieldBytes(sevenBit, stream, length);
}

} // namespace Torva::Protocol::IT

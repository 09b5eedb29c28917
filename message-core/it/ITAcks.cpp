/*
 * Gives every IT acknowledgement the same body, a single status field, so the ack types differ
 * only in their id.
 */
#include "message-core/it/ITAcks.h"

#include "message-core/FieldCodec.h"

namespace Torva::Protocol::IT
{

void CAckBase::WriteFields(bool sevenBit, CBitStreamO& stream) const
{
    // Only the low 16 bits are sent, e.g. a Status of 65541 goes out as 5.
    WriteField16(sevenBit, stream, static_cast<std::uint16_t>(Status));
}

void CAckBase::ReadFields(bool sevenBit, CBitStreamI& stream)
{
    Status = ReadField16(sevenBit, stream);
}

} // namespace Torva::Protocol::IT

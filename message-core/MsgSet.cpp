/*
 * Frames a message in three steps: header, payload fields, trailer. Both directions return the
 * stream's byte position after the trailer.
 */
#include "message-core/MsgSet.h"

namespace Torva::Port
{

std::uint32_t CFramedMsg::Write(CBitStreamO& stream) const
{
    // Stays false when no port writes the header, so the fields then go out in the plain form.
    bool sevenBit = false;
    WriteHeader(stream, m_msgId, &sevenBit);
    WriteFields(sevenBit, stream);
    WriteTrailer(stream);
    return stream.GetPos() / 8;
}

std::uint32_t CFramedMsg::Read(CBitStreamI& stream)
{
    CMsgHeader header;
    ReadHeader(stream, m_msgId, &header);
    ReadFields(header.SevenBit, stream);
    ReadTrailer(stream);
    return stream.GetPos() / 8;
}

} // namespace Torva::Port

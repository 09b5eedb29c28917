/*
 * Encodes the UI messages with plain stream bytes and 32-bit words and never consults the sevenBit
 * flag. Reading caps the info entries at eight and the text at 32 bytes, leaving any surplus bytes
 * of the frame unread.
 */
#include "message-core/ui/UIMessages.h"

#include <algorithm>

namespace Torva::Protocol::UI
{

void CAckBase::WriteFields(bool /*sevenBit*/, CBitStreamO& stream) const
{
    stream.PutU32(Status);
}

void CAckBase::ReadFields(bool /*sevenBit*/, CBitStreamI& stream)
{
    Status = stream.GetU32();
}

void CRpyInfo::WriteFields(bool /*sevenBit*/, CBitStreamO& stream) const
{
    stream.PutU32(Status);
    // Only the low byte of Count and of each Value goes out, e.g. Count 300 is sent as 44, yet
    // eight entries still follow.
    stream.PutU8(static_cast<std::uint8_t>(Count));
    const std::uint32_t entries = std::min(Count, MaxEntries);
    for (std::uint32_t index = 0; index < entries; ++index)
    {
        stream.PutU8(static_cast<std::uint8_t>(Entries[index].Value0));
        stream.PutU8(static_cast<std::uint8_t>(Entries[index].Value1));
        stream.PutU8(static_cast<std::uint8_t>(Entries[index].Value2));
    }
}

void CRpyInfo::ReadFields(bool /*sevenBit*/, CBitStreamI& stream)
{
    Status = stream.GetU32();
    Count = std::min<std::uint32_t>(stream.GetU8(), MaxEntries);
    for (std::uint32_t index = 0; index < Count; ++index)
    {
        Entries[index].Value0 = stream.GetU8();
        Entries[index].Value1 = stream.GetU8();
        Entries[index].Value2 = stream.GetU8();
    }
}

void CReqText::SetText(std::string_view text)
{
    // Zero filling ends a shorter text; a text of 33 or more bytes fills the field and leaves no
    // terminator.
    Text.fill('\0');
    std::copy_n(text.begin(), std::min(text.size(), TextCapacity), Text.begin());
}

std::string_view CReqText::GetText() const
{
    // Without a zero the view covers all 33 bytes.
    const auto end = std::find(Text.begin(), Text.end(), '\0');
    return std::string_view(Text.data(), static_cast<std::size_t>(end - Text.begin()));
}

void CReqText::WriteFields(bool /*sevenBit*/, CBitStreamO& stream) const
{
    const std::string_view text = GetText();
    stream.PutU8(Param0);
    stream.PutU8(Param1);
    stream.PutU8(Param2);
    // The length goes first, and no terminator is sent.
    stream.PutU32(static_cast<std::uint32_t>(text.size()));
    for (char byte : text)
    {
        stream.PutU8(static_cast<std::uint8_t>(byte));
    }
}

void CReqText::ReadFields(bool /*sevenBit*/, CBitStreamI& stream)
{
    Param0 = stream.GetU8();
    Param1 = stream.GetU8();
    Param2 = stream.GetU8();
    // E.g. a sent length of 40 keeps 32 bytes and leaves the other 8 unread; the terminator at
    // kept hides any older bytes past it.
    const std::uint32_t kept = std::min(stream.GetU32(), ReceivedTextLimit);
    for (std::uint32_t index = 0; index < kept; ++index)
    {
        Text[index] = static_cast<char>(stream.GetU8());
    }
    Text[kept] = '\0';
}

void CReqProgress::WriteFields(bool /*sevenBit*/, CBitStreamO& stream) const
{
    stream.PutU8(Param0);
    stream.PutU8(Param1);
    stream.PutU8(Param2);
    stream.PutU8(Value);
}

void CReqProgress::ReadFields(bool /*sevenBit*/, CBitStreamI& stream)
{
    Param0 = stream.GetU8();
    Param1 = stream.GetU8();
    Param2 = stream.GetU8();
    Value = stream.GetU8();
}

} // namespace Torva::Protocol::UI

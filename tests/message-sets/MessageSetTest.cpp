/*
 * Builds and reads reference frames. Each frame has a 16-byte header of four big-endian 32-bit
 * words: Length, protocol id, version and message id at offsets 0, 4, 8 and 12. The payload
 * follows, then a big-endian CRC-16 from the reference implementation over all bytes before it.
 * Seal must run after any change to a frame, since it rewrites Length and appends the CRC.
 */
#include "tests/message-sets/MessageSetTest.h"

#include "tests/support/Crc16Reference.h"

#include <gtest/gtest.h>
#include <stdexcept>

namespace Frelk::Test
{

namespace
{

// The most significant byte goes first; bytes must already hold offset + 4 elements.
void PutWord(Bytes& bytes, std::size_t offset, std::uint32_t value)
{
    for (std::size_t i = 0; i < 4; ++i)
    {
        bytes[offset + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
    }
}

// Fills Length and appends the CRC over everything before it.
Bytes Seal(Bytes frame)
{
    // Length counts the whole frame with its 2-byte CRC: an empty payload gives 16 + 2 = 18.
    PutWord(frame, 0, static_cast<std::uint32_t>(frame.size() + FrameTrailerSize));
    static const CCrc16Reference crc;
    const std::uint16_t value = crc.Compute(frame.data(), frame.size());
    frame.push_back(static_cast<std::uint8_t>(value >> 8));
    frame.push_back(static_cast<std::uint8_t>(value));
    return frame;
}

} // namespace

// Spaces are skipped even inside a pair, empty text gives no bytes, and an odd digit count throws
// invalid_argument.
Bytes Hex(std::string_view text)
{
    Bytes bytes;
    std::string digits;
    for (char c : text)
    {
        if (c == ' ')
        {
            continue;
        }
        digits.push_back(c);
        if (digits.size() == 2)
        {
            bytes.push_back(static_cast<std::uint8_t>(std::stoul(digits, nullptr, 16)));
            digits.clear();
        }
    }
    if (!digits.empty())
    {
        throw std::invalid_argument("odd number of hex digits");
    }
    return bytes;
}

// The header starts zeroed, and Length stays 0 until Seal fills it.
Bytes BuildFrame(std::uint32_t protocolId, std::uint32_t version, std::uint32_t msgId, const Bytes& payload)
{
    Bytes frame(FrameHeaderSize);
    PutWord(frame, 4, protocolId);
    PutWord(frame, 8, version);
    PutWord(frame, 12, msgId);
    frame.insert(frame.end(), payload.begin(), payload.end());
    return Seal(frame);
}

Bytes PayloadOf(const Bytes& frame)
{
    if (frame.size() < FrameHeaderSize + FrameTrailerSize)
    {
        // Records a non-fatal failure and returns an empty payload instead of reading out of
        // range.
        ADD_FAILURE() << "not a frame: " << frame.size() << " bytes";
        return {};
    }
    return Bytes(frame.begin() + FrameHeaderSize, frame.end() - FrameTrailerSize);
}

std::uint32_t WordAt(const Bytes& frame, std::size_t offset)
{
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
    {
        value = (value << 8) | frame.at(offset + i);
    }
    return value;
}

Bytes WithoutLastPayloadByte(const Bytes& frame)
{
    // Drops the CRC and the byte before it, then reseals, so Length and CRC describe the shorter
    // frame.
    Bytes shorter(frame.begin(), frame.end() - FrameTrailerSize - 1);
    return Seal(shorter);
}

Bytes WriteFrame(const Torva::Port::CMsgBase& message)
{
    // Prefilled with 0xFF so a byte the writer skips shows up in the comparison instead of
    // matching a zero.
    Bytes buffer(CTestPort::DefaultMaxMsgSize, 0xFF);
    Torva::CBitStreamO stream(buffer.data(), static_cast<std::uint32_t>(buffer.size() * 8));
    const std::uint32_t length = message.Write(stream);
    EXPECT_FALSE(stream.HasOverrun());
    EXPECT_EQ(length, stream.GetPos() / 8);
    buffer.resize(length);
    if (length >= 4)
    {
        // Checked only when there are four bytes to read the Length word from.
        EXPECT_EQ(WordAt(buffer, 0), length) << "Length field";
    }
    return buffer;
}

void CSevenBitPort::ReadHeader(Torva::Port::CProtocolBase* protocol, Torva::CBitStreamI& stream,
                               std::uint32_t msgId, Torva::Port::CMsgHeader* header)
{
    CTestPort::ReadHeader(protocol, stream, msgId, header);
    if (header)
    {
        // Forces the 7-bit form on every received header after CTestPort has read it.
        header->SevenBit = true;
    }
}

void CSevenBitPort::WriteHeader(Torva::Port::CProtocolBase* protocol, Torva::CBitStreamO& stream,
                                std::uint32_t msgId, bool* sevenBit)
{
    CTestPort::WriteHeader(protocol, stream, msgId, sevenBit);
    if (sevenBit)
    {
        *sevenBit = true;
    }
}

} // namespace Frelk::Test

// Helpers of the message-set tests: frames built independently of the code under test, a port
// that uses the 7-bit field form, and a log of the callbacks a protocol received.
#pragma once

#include "message-core/MsgSet.h"
#include "tests/support/TestPort.h"

#include <any>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Frelk::Test
{

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::size_t FrameHeaderSize = 16;
inline constexpr std::size_t FrameTrailerSize = 2;

// "01 0a FF" -> {0x01, 0x0A, 0xFF}
Bytes Hex(std::string_view text);

// A complete frame with Length and CRC, computed with the reference CRC.
Bytes BuildFrame(std::uint32_t protocolId, std::uint32_t version, std::uint32_t msgId, const Bytes& payload);
Bytes PayloadOf(const Bytes& frame);
std::uint32_t WordAt(const Bytes& frame, std::size_t offset);

// The same frame with the last payload byte removed, Length and CRC made valid again: the
// message's fields now run past the frame.
Bytes WithoutLastPayloadByte(const Bytes& frame);

// Writes the message over a buffer prefilled with 0xFF and checks that Write's result, the
// stream position and the Length field agree.
Bytes WriteFrame(const Torva::Port::CMsgBase& message);

// Frames every message in the 7-bit form of 16-bit, 32-bit and byte-array fields.
class CSevenBitPort : public CTestPort
{
public:
    void ReadHeader(Torva::Port::CProtocolBase* protocol, Torva::CBitStreamI& stream, std::uint32_t msgId,
                    Torva::Port::CMsgHeader* header) override;
    void WriteHeader(Torva::Port::CProtocolBase* protocol, Torva::CBitStreamO& stream, std::uint32_t msgId,
                     bool* sevenBit) override;
};

// What a protocol's callbacks received: the callback names in order, a copy of the last message
// and that message written again while it was valid.
class CCallLog
{
public:
    template <class TMsg> void Record(const char* callback, const TMsg& message)
    {
        Callbacks.emplace_back(callback);
        Rewritten = WriteFrame(message);
        Last = message;
    }

    template <class TMsg> const TMsg& LastAs() const { return std::any_cast<const TMsg&>(Last); }

    std::vector<std::string> Callbacks;
    Bytes Rewritten;
    std::any Last;
};

} // namespace Frelk::Test

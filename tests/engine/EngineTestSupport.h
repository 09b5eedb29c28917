// Helpers of the engine tests: reading back the frames the engines sent, and short reply
// time-outs so that no test waits a minute.
#pragma once

#include "message-core/Port.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace Frelk::Test
{

using Bytes = std::vector<std::uint8_t>;

// Long enough for a loaded machine to answer in time, short enough to wait for.
inline constexpr std::chrono::milliseconds ShortTimeout{40};
// Waited after a time-out would have fired, to see that nothing more happens.
inline constexpr std::chrono::milliseconds BeyondTimeout = 3 * ShortTimeout;

// A failure as the user reads it: the text, then what to do next with the instrument still on
// the bus (re-plug it) or gone (plug it back).
inline std::string ThenReplug(const std::string& text)
{
    return text + (text.ends_with('.') ? " " : ". ") +
           "Unplug the Frelk Solen 3 and plug it in again to retry.";
}
inline std::string ThenPlugBack(const std::string& text)
{
    return text + (text.ends_with('.') ? " " : ". ") + "Plug the Frelk Solen 3 in again to retry.";
}

struct CFrameId
{
    std::int32_t ProtocolId = -1;
    std::uint32_t MsgId = 0;
    bool operator==(const CFrameId&) const = default;
};

std::uint32_t WordAt(const Bytes& frame, std::size_t offset);
CFrameId IdOf(const Bytes& frame);

// Reads a sent frame back into its message, from behind the header as a dispatch does; the
// protocol only lends its port and version.
template <class TMsg> TMsg Decode(const Bytes& frame, Torva::Port::CProtocolBase* protocol)
{
    TMsg message(protocol);
    Torva::CBitStreamI stream(frame.data(), static_cast<std::uint32_t>(frame.size() * 8));
    stream.Seek(Torva::Port::CPortUSBBase::HeaderSize * 8);
    message.Read(stream);
    return message;
}

} // namespace Frelk::Test

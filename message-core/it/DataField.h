// A 32-bit length followed by that many data bytes, as carried by the IT data messages.
#pragma once

#include "message-core/BitStream.h"

#include <cstdint>

namespace Torva::Protocol::IT
{

// Copies the sender's bytes into the frame; without a data pointer the field is sent empty.
void WriteDataField(bool sevenBit, CBitStreamO& stream, const std::uint8_t* data, std::uint32_t length);

// Leaves data pointing into the received frame (plain form) or the 7-bit decode buffer, valid
// during the callback only; null, with the stream's overrun marked, when the bytes do not fit.
void ReadDataField(bool sevenBit, CBitStreamI& stream, const std::uint8_t*& data, std::uint32_t& length);

} // namespace Torva::Protocol::IT

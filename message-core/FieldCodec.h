// Field codecs that write 16-bit, 32-bit and byte-array fields plainly or in the 7-bit form,
// chosen by the message's seven-bit flag. 8-bit fields have no 7-bit form.
#pragma once

#include "message-core/BitStream.h"

#include <cstdint>

namespace Torva
{

// Capacity of the 7-bit byte-array decode buffer; longer arrays are refused.
inline constexpr std::uint32_t SevenBitDecodeCapacity = 1024;

std::uint16_t ReadField16(bool sevenBit, CBitStreamI& stream);
std::uint32_t ReadField32(bool sevenBit, CBitStreamI& stream);
// Plain form: a pointer into the stream's own buffer. 7-bit form: a pointer into this thread's
// decode buffer, valid until its next 7-bit array decode. nullptr (and an overrun) when the n
// bytes do not fit the stream or the decode buffer.
const std::uint8_t* ReadFieldBytes(bool sevenBit, CBitStreamI& stream, std::uint32_t n);

void WriteField16(bool sevenBit, CBitStreamO& stream, std::uint16_t value);
void WriteField32(bool sevenBit, CBitStreamO& stream, std::uint32_t value);
void WriteFieldBytes(bool sevenBit, CBitStreamO& stream, const std::uint8_t* bytes, std::uint32_t n);

} // namespace Torva

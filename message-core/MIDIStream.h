// A 7-bit view over a bit stream's buffer: each byte carries seven stream bits in its bits
// 6..0 and keeps bit 7 clear. The view starts at the bit stream's current byte and ends where
// the bit stream's buffer ends.
#pragma once

#include "message-core/BitStream.h"

namespace Torva
{

class CMIDIStreamI
{
public:
    explicit CMIDIStreamI(const CBitStreamI& stream);
    virtual ~CMIDIStreamI() = default;

    bool GetBit();
    std::uint8_t GetByte();
    std::uint32_t GetBits(unsigned n); // n = 0..32
    std::uint32_t GetCount() const { return m_count; }
    std::uint32_t GetBytesUsed() const { return m_count / 7; }
    bool HasOverrun() const { return m_overrun; }

private:
    const std::uint8_t* m_data;
    std::uint32_t m_limitBytes;
    std::uint32_t m_count = 0;
    bool m_overrun = false;
};

class CMIDIStreamO
{
public:
    explicit CMIDIStreamO(const CBitStreamO& stream);
    virtual ~CMIDIStreamO() = default;

    void PutBit(bool bit);
    void PutByte(std::uint8_t value);
    void PutBits(std::uint32_t value, unsigned n); // n = 0..32
    std::uint32_t GetCount() const { return m_count; }
    std::uint32_t GetBytesUsed() const { return m_count / 7; }
    bool HasOverrun() const { return m_overrun; }

private:
    std::uint8_t* m_data;
    std::uint32_t m_limitBytes;
    std::uint32_t m_count = 0;
    bool m_overrun = false;
};

} // namespace Torva

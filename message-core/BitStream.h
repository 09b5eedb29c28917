// Big-endian, most-significant-bit-first reader and writer over a caller-owned buffer.
//
// Positions and sizes are in bits. No read or write ever touches memory outside the buffer:
// an access that would cross the end is refused, reads yield 0, and the stream remembers the
// overrun so that a message reader can tell a truncated frame from a complete one.
#pragma once

#include <cstdint>

namespace Torva
{

class CBitStreamI
{
public:
    CBitStreamI(const std::uint8_t* data, std::uint32_t sizeInBits) : m_data(data), m_size(sizeInBits) {}
    virtual ~CBitStreamI() = default;

    std::uint32_t GetBits(unsigned n); // n = 1..8
    std::uint8_t GetU8() { return static_cast<std::uint8_t>(GetBits(8)); }
    std::uint16_t GetU16();
    std::uint32_t GetU32();
    std::uint32_t PeekBits(std::uint32_t position, unsigned n) const; // n = 0..32

    // Moving beyond the end counts as an overrun; the position is clamped to the end.
    std::uint32_t Seek(std::uint32_t position);
    std::uint32_t GetPos() const { return m_pos; }
    std::uint32_t GetSize() const { return m_size; }
    const std::uint8_t* GetData() const { return m_data; }

    bool HasOverrun() const { return m_overrun; }
    void MarkOverrun() { m_overrun = true; }

private:
    bool Fits(std::uint32_t position, unsigned n) const
    {
        return position <= m_size && n <= m_size - position;
    }
    std::uint32_t Take(unsigned n); // n = 1..32

    const std::uint8_t* m_data;
    std::uint32_t m_size;
    std::uint32_t m_pos = 0;
    bool m_overrun = false;
};

class CBitStreamO
{
public:
    // The buffer is not cleared: writes change only the bits they target.
    CBitStreamO(std::uint8_t* data, std::uint32_t sizeInBits) : m_data(data), m_size(sizeInBits) {}
    virtual ~CBitStreamO() = default;

    void PutU8(std::uint8_t value);
    void PutU16(std::uint16_t value);
    void PutU32(std::uint32_t value);
    // Writes the low n bits (1..32) of value at an absolute position; pos does not move.
    void PutBitsAt(std::uint32_t position, std::uint32_t value, unsigned n);

    std::uint32_t Seek(std::uint32_t position);
    std::uint32_t GetPos() const { return m_pos; }
    std::uint32_t GetSize() const { return m_size; }
    std::uint8_t* GetData() const { return m_data; }

    bool HasOverrun() const { return m_overrun; }
    void MarkOverrun() { m_overrun = true; }

private:
    bool Fits(std::uint32_t position, unsigned n) const
    {
        return position <= m_size && n <= m_size - position;
    }
    void Put(std::uint32_t value, unsigned n);                                // n = 1..32, at pos
    void PutPieceAt(std::uint32_t position, std::uint32_t value, unsigned n); // n = 1..8

    std::uint8_t* m_data;
    std::uint32_t m_size;
    std::uint32_t m_pos = 0;
    bool m_overrun = false;
};

} // namespace Torva

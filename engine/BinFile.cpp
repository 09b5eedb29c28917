/*
 * Parses a firmware image's header and section records once, at construction, and answers queries
 * and Verify from those fields plus the raw bytes it points at. Reading is capped at the image
 * size, so a short image still constructs and Verify then rejects it by size. Only the first
 * min(count, 16) records are parsed and checked.
 */
#include "engine/BinFile.h"

#include "message-core/BitStream.h"
#include "message-core/ByteSum.h"

#include <algorithm>

namespace
{

void ReadBytes(Torva::CBitStreamI& stream, std::span<std::uint8_t> bytes)
{
    for (std::uint8_t& byte : bytes)
    {
        byte = stream.GetU8();
    }
}

CBinSection ReadSection(Torva::CBitStreamI& stream)
{
    // Fields are read in stored order: 4 name bytes, six 32-bit values, 16 reserved bytes, 44
    // bytes in all as SectionRecordSize says.
    CBinSection section;
    ReadBytes(stream, section.Name);
    section.DataOffset = stream.GetU32();
    section.Size = stream.GetU32();
    section.LoadAddress = stream.GetU32();
    section.Checksum = stream.GetU32();
    section.CompressedSize = stream.GetU32();
    section.CompressedChecksum = stream.GetU32();
    ReadBytes(stream, section.Reserved);
    return section;
}

// Check values store the one's complement of the byte sum; only its low 16 bits are compared.
bool CheckValueMatches(std::span<const std::uint8_t> bytes, std::uint32_t expected)
{
    // Example: bytes 01 02 sum to 3, whose 16-bit complement 0xFFFC matches an expected of 0xFFFC
    // or 0x1234FFFC alike.
    const auto complement = static_cast<std::uint16_t>(~Torva::ByteSum16(bytes.data(), bytes.size()));
    return complement == static_cast<std::uint16_t>(expected);
}

} // namespace

bool CBinSection::HasName(const char (&name)[5]) const
{
    // Only the four characters before the literal's terminating NUL are compared.
    return std::equal(Name.begin(), Name.end(), name, name + 4,
                      [](std::uint8_t stored, char wanted)
                      { return stored == static_cast<std::uint8_t>(wanted); });
}

CBinFile::CBinFile(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size)
{
    ReadHeader();
}

void CBinFile::ReadHeader()
{
    const std::size_t readable = std::min(m_size, HeaderSize);
    Torva::CBitStreamI stream(m_data, static_cast<std::uint32_t>(readable * 8));
    m_version = stream.GetU16();
    m_format = stream.GetU8();
    stream.GetU8();
    m_build = stream.GetU16();
    m_headerChecksum = stream.GetU16();
    ReadBytes(stream, m_reserved);
    // Header layout traced: 2+1+1+2+2 bytes reach offset 8 (ChecksummedHeaderOffset), 11 reserved
    // bytes reach 19, and this count byte puts the table at 20; 20 + 16 × 44 = 724, HeaderSize.
    m_sectionCount = stream.GetU8();
    for (std::size_t i = 0; i < RecordsInUse(); ++i)
    {
        m_sections[i] = ReadSection(stream);
    }
}

bool CBinFile::Verify() const
{
    // The size test comes first since IsBlank and HeaderChecksumMatches index the header bytes
    // directly.
    if (m_size < HeaderSize || IsBlank() || !HeaderChecksumMatches() || m_format != SupportedFormat ||
        m_sectionCount > MaxSections || FindCodeLoadAddress() == NoAddress)
    {
        return false;
    }
    const auto records = RecordsRead();
    return std::all_of(records.begin(), records.end(),
                       [this](const CBinSection& section) { return SectionMatches(section); });
}

std::uint32_t CBinFile::FindCodeLoadAddress() const
{
    const auto records = RecordsRead();
    const auto isCode = [](const CBinSection& section) { return section.HasName("CODE"); };
    const auto code = std::find_if(records.begin(), records.end(), isCode);
    if (code == records.end() || std::count_if(records.begin(), records.end(), isCode) != 1)
    {
        return NoAddress;
    }
    return code->LoadAddress;
}

std::span<const std::uint8_t> CBinFile::GetStoredBytes(const CBinSection& section) const
{
    // Widened to 64 bits so offset plus size cannot wrap: offset 0xFFFFFFF0 with size 0x20 gives
    // 0x100000010, past any image, rather than 0x10.
    if (std::uint64_t{section.DataOffset} + section.StoredSize() > m_size)
    {
        return {};
    }
    return {m_data + section.DataOffset, section.StoredSize()};
}

bool CBinFile::IsBlank() const
{
    // Only the 8 bytes ahead of the checksummed range are tested for 0xFF.
    return std::all_of(m_data, m_data + ChecksummedHeaderOffset,
                       [](std::uint8_t byte) { return byte == 0xFF; });
}

bool CBinFile::HeaderChecksumMatches() const
{
    const std::span checksummed(m_data + ChecksummedHeaderOffset, HeaderSize - ChecksummedHeaderOffset);
    return CheckValueMatches(checksummed, m_headerChecksum);
}

bool CBinFile::SectionMatches(const CBinSection& section) const
{
    if (!std::all_of(section.Name.begin(), section.Name.end(), CBinSection::IsNameByte))
    {
        return false;
    }
    // Stored bytes that reach past the image come back empty.
    const auto stored = GetStoredBytes(section);
    if (stored.size() != section.StoredSize())
    {
        return false;
    }
    return CheckValueMatches(stored, section.ExpectedChecksum());
}

const CBinSection& CBinFile::GetSection(std::size_t index) const
{
    static constexpr CBinSection unused{};
    return index < MaxSections ? m_sections[index] : unused;
}

std::size_t CBinFile::RecordsInUse() const
{
    return std::min<std::size_t>(m_sectionCount, MaxSections);
}

std::span<const CBinSection> CBinFile::RecordsRead() const
{
    return std::span(m_sections).first(RecordsInUse());
}

// Read-only view of one firmware image: its 724-byte header and the section records in it.
//
// The view refers to the image bytes in place; the bytes must outlive it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

// One section record, integers in host order, name and reserved bytes as stored.
struct CBinSection
{
    std::array<std::uint8_t, 4> Name{};
    std::uint32_t DataOffset = 0;
    std::uint32_t Size = 0;
    std::uint32_t LoadAddress = 0;
    std::uint32_t Checksum = 0;
    std::uint32_t CompressedSize = 0;
    std::uint32_t CompressedChecksum = 0;
    std::array<std::uint8_t, 16> Reserved{};

    bool IsCompressed() const { return CompressedSize != 0; }
    std::uint32_t StoredSize() const { return IsCompressed() ? CompressedSize : Size; }
    std::uint32_t ExpectedChecksum() const { return IsCompressed() ? CompressedChecksum : Checksum; }
    bool HasName(const char (&name)[5]) const;
    // Names are four printable ASCII characters.
    static bool IsNameByte(std::uint8_t byte) { return byte >= 0x20 && byte <= 0x7E; }
};

class CBinFile
{
public:
    static constexpr std::size_t HeaderSize = 724;
    static constexpr std::size_t MaxSections = 16;
    static constexpr std::size_t SectionRecordSize = 44;
    static constexpr std::size_t SectionTableOffset = 20;
    static constexpr std::size_t ReservedHeaderSize = 11;
    // The header checksum covers the header from this offset to its end.
    static constexpr std::size_t ChecksummedHeaderOffset = 8;
    static constexpr std::uint8_t SupportedFormat = 1;
    static constexpr std::uint32_t NoAddress = 0xFFFFFFFF;

    CBinFile(const std::uint8_t* data, std::size_t size);

    // The image check: blank header, header checksum, format, the single "CODE" section, then each
    // section's name and check value. It also rejects an image shorter than its header, more than
    // 16 sections and a section whose stored bytes reach past the image.
    bool Verify() const;

    // Load address of the one "CODE" section among the records in use; NoAddress when there is
    // none or more than one.
    std::uint32_t FindCodeLoadAddress() const;

    std::uint16_t GetVersion() const { return m_version; }
    std::uint8_t GetFormat() const { return m_format; }
    std::uint16_t GetBuild() const { return m_build; }
    std::uint16_t GetHeaderChecksum() const { return m_headerChecksum; }
    const std::array<std::uint8_t, ReservedHeaderSize>& GetReserved() const { return m_reserved; }
    std::uint8_t GetSectionCount() const { return m_sectionCount; }
    // Records at or beyond the section count are not read and stay zero, as does any index
    // beyond the 16 records.
    const CBinSection& GetSection(std::size_t index) const;
    // The stored bytes of a section, or empty when they do not lie inside the image.
    std::span<const std::uint8_t> GetStoredBytes(const CBinSection& section) const;

    const std::uint8_t* GetData() const { return m_data; }
    std::size_t GetSize() const { return m_size; }

private:
    void ReadHeader();
    bool IsBlank() const;
    bool HeaderChecksumMatches() const;
    bool SectionMatches(const CBinSection& section) const;
    std::size_t RecordsInUse() const;
    std::span<const CBinSection> RecordsRead() const;

    const std::uint8_t* m_data;
    std::size_t m_size;
    std::uint16_t m_version = 0;
    std::uint8_t m_format = 0;
    std::uint16_t m_build = 0;
    std::uint16_t m_headerChecksum = 0;
    std::array<std::uint8_t, ReservedHeaderSize> m_reserved{};
    std::uint8_t m_sectionCount = 0;
    std::array<CBinSection, MaxSections> m_sections{};
};

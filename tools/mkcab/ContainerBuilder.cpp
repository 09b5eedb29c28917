/*
 * Serialises images into a container. The container starts with an entry table of offset/size
 * pairs, followed by the images back to back. Building takes two passes. LayOutContainer validates
 * each image and computes its offsets and sizes without writing any bytes. BuildContainer then
 * allocates the whole buffer once, and WriteTable and WriteImage fill it. Each image begins with a
 * header holding version, format, build, checksum, reserved bytes, section count and one record
 * per section, followed by the stored section data. The header checksum is computed last, after
 * the rest of the header is in place.
 */
#include "tools/mkcab/ContainerBuilder.h"

#include "engine/CabFile.h"
#include "message-core/BitStream.h"
#include "message-core/ByteSum.h"

#include <algorithm>
#include <numeric>

namespace
{

// Section data starts at even offsets within the image.
constexpr std::uint64_t SectionAlignment = 2;
// Offsets and sizes are 32-bit; 0xFFFFFFFF marks an empty entry.
constexpr std::uint64_t LargestField = 0xFFFFFFFE;
// The checksum follows version (2 bytes), format (1), a zero byte (1) and build (2), so it starts
// at byte 6, bit 48.
constexpr std::uint32_t HeaderChecksumBit = 6 * 8;

struct CImageLayout
{
    std::uint64_t Offset = 0; // from the container start
    std::uint64_t Size = 0;
    std::vector<std::uint64_t> SectionOffsets; // from the image start
};

const std::vector<std::uint8_t>& StoredBytes(const CSectionInput& section)
{
    // Compressed bytes are stored when present; otherwise the contents themselves are stored.
    return section.Compressed.empty() ? section.Contents : section.Compressed;
}

CImageLayout LayOutImage(const CImageInput& image, std::uint64_t offset)
{
    // The size starts at the header size, so the first section comes right after the header,
    // rounded up.
    CImageLayout layout{offset, CBinFile::HeaderSize, {}};
    for (const CSectionInput& section : image.Sections)
    {
        // Rounds up to the alignment: a running size of 101 becomes 102, while 102 stays 102.
        layout.Size = (layout.Size + SectionAlignment - 1) / SectionAlignment * SectionAlignment;
        layout.SectionOffsets.push_back(layout.Size);
        layout.Size += StoredBytes(section).size();
    }
    return layout;
}

EBuildError CheckImage(const CImageInput& image)
{
    // The program rejects an image without sections, so it is never written.
    if (image.Sections.empty())
    {
        return EBuildError::NoSections;
    }
    if (image.Sections.size() > CBinFile::MaxSections)
    {
        return EBuildError::TooManySections;
    }
    const bool namesFit = std::all_of(image.Sections.begin(), image.Sections.end(),
                                      [](const CSectionInput& section) { return section.Name.size() == 4; });
    return namesFit ? EBuildError::None : EBuildError::BadSectionName;
}

bool FitsFields(const CImageInput& image, const CImageLayout& layout)
{
    // Contents is checked separately because its size goes into the record even when only the
    // compressed bytes are stored.
    const bool sizesFit =
        std::all_of(image.Sections.begin(), image.Sections.end(),
                    [](const CSectionInput& section) { return section.Contents.size() <= LargestField; });
    // Keeping every value at or below 0xFFFFFFFE means no written offset or size can equal the
    // empty-entry marker.
    return sizesFit && layout.Offset <= LargestField && layout.Size <= LargestField;
}

void PutBytes(Torva::CBitStreamO& stream, std::span<const std::uint8_t> bytes)
{
    for (std::uint8_t byte : bytes)
    {
        stream.PutU8(byte);
    }
}

void PutSectionRecord(Torva::CBitStreamO& stream, const CSectionInput& section, std::uint64_t dataOffset)
{
    // CheckImage has already made each name exactly four bytes.
    for (char c : section.Name)
    {
        stream.PutU8(static_cast<std::uint8_t>(c));
    }
    stream.PutU32(static_cast<std::uint32_t>(dataOffset));
    // The record keeps the uncompressed size and check value alongside the compressed size and its
    // check value; the latter is 0 when the section is stored uncompressed.
    stream.PutU32(static_cast<std::uint32_t>(section.Contents.size()));
    stream.PutU32(section.LoadAddress);
    stream.PutU32(SectionCheckValue(section.Contents));
    stream.PutU32(static_cast<std::uint32_t>(section.Compressed.size()));
    stream.PutU32(section.Compressed.empty() ? 0 : SectionCheckValue(section.Compressed));
    // Skipping rather than writing relies on the buffer having been zero-filled by BuildContainer.
    stream.Seek(stream.GetPos() + 16 * 8); // reserved, left zero
}

void WriteImage(const CImageInput& image, const CImageLayout& layout, std::span<std::uint8_t> out)
{
    // The stream is bounded to the header; section data is copied into the span directly.
    Torva::CBitStreamO stream(out.data(), CBinFile::HeaderSize * 8);
    stream.PutU16(image.Version);
    stream.PutU8(CBinFile::SupportedFormat);
    stream.PutU8(0);
    stream.PutU16(image.Build);
    stream.PutU16(0); // header checksum, written last
    PutBytes(stream, image.Reserved);
    // CheckImage has capped the count at CBinFile::MaxSections before this point.
    stream.PutU8(static_cast<std::uint8_t>(image.Sections.size()));
    for (std::size_t i = 0; i < image.Sections.size(); ++i)
    {
        PutSectionRecord(stream, image.Sections[i], layout.SectionOffsets[i]);
        const auto& stored = StoredBytes(image.Sections[i]);
        std::copy(stored.begin(), stored.end(),
                  out.begin() + static_cast<std::ptrdiff_t>(layout.SectionOffsets[i]));
    }
    // Must follow every other header write, because the sum covers those bytes.
    WriteHeaderChecksum(out);
}

void WriteTable(std::span<const CImageLayout> layouts, std::span<std::uint8_t> out)
{
    Torva::CBitStreamO stream(out.data(), CCabFile::TableSize * 8);
    for (const CImageLayout& layout : layouts)
    {
        stream.PutU32(static_cast<std::uint32_t>(layout.Offset));
        stream.PutU32(static_cast<std::uint32_t>(layout.Size));
    }
}

EBuildError LayOutContainer(std::span<const CImageInput> images, std::vector<CImageLayout>& layouts)
{
    if (images.empty() || images.size() > CCabFile::EntryCount)
    {
        return images.empty() ? EBuildError::NoImages : EBuildError::TooManyImages;
    }
    // The first image starts right after the table; later images follow with no padding between
    // them.
    std::uint64_t offset = CCabFile::TableSize;
    for (const CImageInput& image : images)
    {
        const EBuildError error = CheckImage(image);
        if (error != EBuildError::None)
        {
            return error;
        }
        // The layout is kept even when FitsFields fails; BuildContainer returns on the error
        // without using it.
        layouts.push_back(LayOutImage(image, offset));
        if (!FitsFields(image, layouts.back()))
        {
            return EBuildError::TooLarge;
        }
        // Each size is at most 0xFFFFFFFE, and the new offset is checked on the next image, so the
        // 64-bit sum cannot wrap.
        offset += layouts.back().Size;
    }
    return EBuildError::None;
}

} // namespace

CBuildResult BuildContainer(std::span<const CImageInput> images)
{
    std::vector<CImageLayout> layouts;
    CBuildResult result;
    result.Error = LayOutContainer(images, layouts);
    if (result.Error != EBuildError::None)
    {
        return result;
    }
    // The total is the end of the last image; resize zero-fills padding, reserved bytes and unused
    // table entries.
    result.Bytes.resize(layouts.back().Offset + layouts.back().Size);
    WriteTable(layouts, result.Bytes);
    for (std::size_t i = 0; i < images.size(); ++i)
    {
        // Each image gets only its own bytes, so the offsets WriteImage uses are relative to the
        // image start.
        const auto image = std::span(result.Bytes).subspan(layouts[i].Offset, layouts[i].Size);
        WriteImage(images[i], layouts[i], image);
    }
    return result;
}

const char* BuildErrorText(EBuildError error)
{
    // The return after the switch covers values outside the enumerators.
    switch (error)
    {
    case EBuildError::None:
        return "no error";
    case EBuildError::NoImages:
        return "a container needs at least one image";
    case EBuildError::TooManyImages:
        return "a container holds at most four images";
    case EBuildError::NoSections:
        return "an image needs at least one --section";
    case EBuildError::TooManySections:
        return "an image holds at most 16 sections";
    case EBuildError::BadSectionName:
        return "section names are exactly four characters";
    case EBuildError::TooLarge:
        return "the container does not fit the 32-bit offsets and sizes";
    }
    return "unknown error";
}

std::uint32_t SectionCheckValue(std::span<const std::uint8_t> bytes)
{
    // Sums the bytes modulo 2^32 and complements: bytes {1, 2} sum to 3, giving 0xFFFFFFFC.
    return ~std::accumulate(bytes.begin(), bytes.end(), std::uint32_t{0});
}

void WriteHeaderChecksum(std::span<std::uint8_t> image)
{
    const auto checksummed = image.subspan(CBinFile::ChecksummedHeaderOffset,
                                           CBinFile::HeaderSize - CBinFile::ChecksummedHeaderOffset);
    const auto sum = Torva::ByteSum16(checksummed.data(), checksummed.size());
    Torva::CBitStreamO stream(image.data(), CBinFile::HeaderSize * 8);
    // Overwrites the zero placeholder at bit 48 with the complement of the 16-bit byte sum.
    stream.PutBitsAt(HeaderChecksumBit, static_cast<std::uint16_t>(~sum), 16);
}

/*
 * Makes the small test container and changes it in place. TinyContainer builds TinyImage as a
 * one-entry container, WriteTable overwrites the 32-byte entry table, and OsImage gives entry 0's
 * bytes as a writable span. PutU32 and RecordField let a test change one header field. Values are
 * written most significant byte first through CBitStreamO.
 */
#include "tests/container/ContainerTestData.h"

#include "engine/BinFile.h"
#include "engine/CabFile.h"
#include "message-core/BitStream.h"

#include <numeric>

namespace ContainerTest
{

namespace
{

// Gives size bytes counting up from first and wrapping after 0xFF, so Sequence(9, 0xF0) runs from
// 0xF0 to 0xF8.
std::vector<std::uint8_t> Sequence(std::size_t size, std::uint8_t first)
{
    std::vector<std::uint8_t> bytes(size);
    std::iota(bytes.begin(), bytes.end(), first);
    return bytes;
}

} // namespace

CImageInput TinyImage()
{
    CImageInput image;
    image.Version = 100;
    image.Build = 534;
    image.Reserved = {0x00, 0x64};
    image.Sections.push_back({"SRAM", 0x80000000, Sequence(9, 0xF0), {}});
    image.Sections.push_back({"CODE", 0xC0000000, Sequence(40, 0x10), Sequence(21, 0xA0)});
    image.Sections.push_back({"ARM0", 0xFFFF0020, Sequence(7, 0x01), {}});
    return image;
}

std::vector<std::uint8_t> TinyContainer()
{
    const CImageInput image = TinyImage();
    // The result is the 32-byte table followed by the single image, with entries 1 to 3 left at
    // {0, 0}.
    return BuildContainer(std::span(&image, 1)).Bytes;
}

void WriteTable(std::span<std::uint8_t> container, const std::array<CEntryPair, 4>& entries)
{
    // The stream is limited to the table's bits, and four pairs of 32-bit fields fill exactly
    // those 32 bytes.
    Torva::CBitStreamO stream(container.data(), CCabFile::TableSize * 8);
    for (const auto& [offset, size] : entries)
    {
        stream.PutU32(offset);
        stream.PutU32(size);
    }
}

std::span<std::uint8_t> OsImage(std::span<std::uint8_t> container)
{
    const CCabFile cab(container.data(), container.size());
    // Uses entry 0 as the table states it, without checking it.
    return container.subspan(cab.GetEntryOffset(0), cab.GetEntrySize(0));
}

void PutU32(std::span<std::uint8_t> bytes, std::size_t offset, std::uint32_t value)
{
    Torva::CBitStreamO stream(bytes.data(), static_cast<std::uint32_t>(bytes.size() * 8));
    // offset counts bytes while the stream counts bits, hence the factor of 8.
    stream.PutBitsAt(static_cast<std::uint32_t>(offset * 8), value, 32);
}

std::size_t RecordField(std::size_t index, std::size_t fieldOffset)
{
    // Records follow one another at a fixed stride after the section table offset.
    return CBinFile::SectionTableOffset + CBinFile::SectionRecordSize * index + fieldOffset;
}

} // namespace ContainerTest

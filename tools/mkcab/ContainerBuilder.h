// Writes firmware containers: the entry table, one 724-byte header per image with its section
// records and check values, and the sections' stored bytes.
#pragma once

#include "engine/BinFile.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

struct CSectionInput
{
    std::string Name; // exactly four characters
    std::uint32_t LoadAddress = 0;
    std::vector<std::uint8_t> Contents;   // as the instrument holds them
    std::vector<std::uint8_t> Compressed; // the stored form when not empty; Contents are stored otherwise
};

struct CImageInput
{
    std::uint16_t Version = 0;
    std::uint16_t Build = 0;
    std::array<std::uint8_t, CBinFile::ReservedHeaderSize> Reserved{};
    std::vector<CSectionInput> Sections;
};

enum class EBuildError
{
    None,
    NoImages,
    TooManyImages,
    NoSections,
    TooManySections,
    BadSectionName,
    TooLarge,
};

struct CBuildResult
{
    EBuildError Error = EBuildError::None;
    std::vector<std::uint8_t> Bytes;
};

// Images go to entries 0 upwards, back to back behind the table; unused entries are (0, 0).
// Each section's stored bytes start at an even offset of its image, the first one right behind
// the header.
CBuildResult BuildContainer(std::span<const CImageInput> images);
const char* BuildErrorText(EBuildError error);

// One's complement of the 32-bit byte sum: the check value of a section.
std::uint32_t SectionCheckValue(std::span<const std::uint8_t> bytes);

// Recomputes the header checksum of an image whose header bytes were changed. The image must be
// at least CBinFile::HeaderSize bytes long.
void WriteHeaderChecksum(std::span<std::uint8_t> image);

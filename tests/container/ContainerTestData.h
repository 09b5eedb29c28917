// Small containers for the container tests, built with mkcab's builder, and tools to change them.
#pragma once

#include "engine/ImageValidation.h"
#include "tools/mkcab/ContainerBuilder.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace ContainerTest
{

using CEntryPair = std::pair<std::uint32_t, std::uint32_t>; // offset, size

// Version 100, build 534; "SRAM" (9 bytes), "CODE" (40 bytes stored compressed in 21), "ARM0" (7 bytes).
CImageInput TinyImage();
std::vector<std::uint8_t> TinyContainer();

void WriteTable(std::span<std::uint8_t> container, const std::array<CEntryPair, 4>& entries);
// Entry 0's bytes, as the table gives them.
std::span<std::uint8_t> OsImage(std::span<std::uint8_t> container);

void PutU32(std::span<std::uint8_t> bytes, std::size_t offset, std::uint32_t value);
// Offset of a field of section record `index` inside an image header.
std::size_t RecordField(std::size_t index, std::size_t fieldOffset);

// Header field offsets inside an image and inside a section record.
constexpr std::size_t FormatOffset = 2;
constexpr std::size_t SectionCountOffset = 19;
constexpr std::size_t NameField = 0;
constexpr std::size_t DataOffsetField = 4;
constexpr std::size_t SizeField = 8;
constexpr std::size_t LoadAddressField = 12;
constexpr std::size_t ChecksumField = 16;
constexpr std::size_t CompressedSizeField = 20;
constexpr std::size_t CompressedChecksumField = 24;

// Records what the validation reports, in order.
class CRecordingSink : public IValidationSink
{
public:
    void SetStatus(const std::string& text) override { Calls.push_back("SetStatus: " + text); }
    void ShowMessage(const std::string& text) override { Calls.push_back("ShowMessage: " + text); }

    std::vector<std::string> Calls;
};

} // namespace ContainerTest

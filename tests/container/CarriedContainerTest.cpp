/*
 * Checks the container block carried in the program against its documented layout: the total size,
 * the entry table, the sections of the image in entry 0, and the image in entry 1. The block must
 * be byte for byte what BuildCarriedContainer makes. ValidateCarriedImage must accept it without
 * any report to the sink, and it must sit in memory that cannot be written.
 */
#include "engine/BinFile.h"
#include "engine/CabFile.h"
#include "engine/ImageValidation.h"
#include "resources/CarriedImage.h"
#include "tests/container/ContainerTestData.h"
#include "tests/container/platform/MemoryProtection.h"
#include "tools/mkcab/CarriedLayout.h"

#include <gtest/gtest.h>
#include <optional>

namespace
{

// Expected name, sizes and load address of one section record of the image in entry 0.
struct CExpectedSection
{
    const char* Name;
    std::uint32_t Size;
    std::uint32_t CompressedSize;
    std::uint32_t LoadAddress;
};

TEST(CarriedContainerTest, HasTheDocumentedSizeAndValidates)
{
    const auto container = CarriedContainer();
    // 3793362 is the 32 table bytes plus the two images: 32 + 3380542 + 412788.
    ASSERT_EQ(container.size(), 3793362u);
    ContainerTest::CRecordingSink sink;
    const auto id = ValidateCarriedImage(container, sink);
    ASSERT_TRUE(id.has_value());
    EXPECT_EQ(id->Version, 100);
    EXPECT_EQ(id->Build, 534);
    // A valid container is accepted silently, with no status and no message.
    EXPECT_TRUE(sink.Calls.empty());
}

TEST(CarriedContainerTest, HasTheDocumentedEntryTable)
{
    const auto container = CarriedContainer();
    const CCabFile cab(container.data(), container.size());
    EXPECT_TRUE(cab.IsValid());
    const std::pair<std::uint32_t, std::uint32_t> expected[] = {
        {32, 3380542}, {32 + 3380542, 412788}, {0, 0}, {0, 0}};
    for (std::size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(cab.GetEntryOffset(i), expected[i].first) << i;
        EXPECT_EQ(cab.GetEntrySize(i), expected[i].second) << i;
    }
}

TEST(CarriedContainerTest, OsImageHasTheDocumentedSections)
{
    const auto container = CarriedContainer();
    // The image is cut out with the documented offset and size directly, without going through
    // CCabFile.
    const auto image = container.subspan(32, 3380542);
    const CBinFile bin(image.data(), image.size());
    EXPECT_EQ(bin.GetVersion(), 100);
    EXPECT_EQ(bin.GetBuild(), 534);
    // The 11 reserved header bytes start with 0x00, 0x64, and the rest are zero.
    EXPECT_EQ(bin.GetReserved(), (std::array<std::uint8_t, 11>{0x00, 0x64}));
    ASSERT_EQ(bin.GetSectionCount(), 3);
    const CExpectedSection expected[] = {
        {"SRAM", 64640, 0, 0x80000000}, {"CODE", 4156744, 3314357, 0xC0000000}, {"ARM0", 820, 0, 0xFFFF0020}};
    for (std::size_t i = 0; i < 3; ++i)
    {
        const CBinSection& section = bin.GetSection(i);
        EXPECT_EQ(std::string(section.Name.begin(), section.Name.end()), expected[i].Name);
        EXPECT_EQ(section.Size, expected[i].Size);
        EXPECT_EQ(section.CompressedSize, expected[i].CompressedSize);
        EXPECT_EQ(section.LoadAddress, expected[i].LoadAddress);
    }
    // The first section's data begins right after the header.
    EXPECT_EQ(bin.GetSection(0).DataOffset, CBinFile::HeaderSize);
}

TEST(CarriedContainerTest, SecondImageHasTheSameLayoutAndVerifies)
{
    const auto container = CarriedContainer();
    const CCabFile cab(container.data(), container.size());
    // Here the second image is found through the table rather than by fixed numbers.
    const auto image = cab.GetEntryBytes(1);
    const CBinFile bin(image.data(), image.size());
    EXPECT_TRUE(bin.Verify());
    ASSERT_EQ(bin.GetSectionCount(), 3);
    EXPECT_TRUE(bin.GetSection(0).HasName("SRAM"));
    EXPECT_TRUE(bin.GetSection(1).HasName("CODE"));
    EXPECT_TRUE(bin.GetSection(2).HasName("ARM0"));
    EXPECT_EQ(bin.GetSection(0).DataOffset, CBinFile::HeaderSize);
}

TEST(CarriedContainerTest, IsTheSameBytesThatTheGeneratorMakes)
{
    const auto container = CarriedContainer();
    // The generator must succeed. The four-iterator std::equal also fails if the two lengths
    // differ.
    const CBuildResult generated = BuildCarriedContainer();
    ASSERT_EQ(generated.Error, EBuildError::None);
    EXPECT_TRUE(
        std::equal(container.begin(), container.end(), generated.Bytes.begin(), generated.Bytes.end()));
}

// The block is part of the program's read-only data, not a copy made at start-up.
TEST(CarriedContainerTest, LivesInReadOnlyMemory)
{
    // With no value there is no mapping to judge, so the read-only check cannot be made.
    const std::optional<bool> writable = FrelkTest::IsWritableMemory(CarriedContainer().data());
    ASSERT_TRUE(writable.has_value()) << "no mapping holds the carried container";
    EXPECT_FALSE(*writable);
}

} // namespace

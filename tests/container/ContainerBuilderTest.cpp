/*
 * Builds containers with BuildContainer from images of pseudo-random bytes and reads them back
 * through CCabFile and CBinFile. Every table entry, header field, section record and stored byte
 * is checked against the input. Entries follow the 32-byte table back to back. Inside an image,
 * section data follows the header in order, each section starting at an even offset and stored
 * compressed when compressed bytes are given. Further cases check the error each bad input gets,
 * the section check value and the header checksum.
 */
#include "tools/mkcab/ContainerBuilder.h"

#include "engine/BinFile.h"
#include "engine/CabFile.h"
#include "engine/ImageValidation.h"
#include "tests/container/ContainerTestData.h"
#include "tools/mkcab/PseudoRandom.h"

#include <gtest/gtest.h>
#include <numeric>

namespace
{

using namespace ContainerTest;

// Name, load address and sizes from which MakeImage fills one section with random bytes. A
// compressed size of 0 leaves the section uncompressed.
struct CSectionShape
{
    const char* Name;
    std::uint32_t LoadAddress;
    std::size_t Size;
    std::size_t CompressedSize;
};

std::vector<std::uint8_t> Bytes(CPseudoRandom& random, std::size_t size)
{
    std::vector<std::uint8_t> bytes(size);
    random.Fill(bytes);
    return bytes;
}

// One generator seeded with seed draws the reserved bytes first, then each section's contents
// followed by its compressed bytes.
CImageInput MakeImage(std::uint16_t version, std::uint16_t build, std::vector<CSectionShape> shapes,
                      std::uint64_t seed)
{
    CPseudoRandom random(seed);
    CImageInput image{version, build, {}, {}};
    random.Fill(image.Reserved);
    for (const CSectionShape& shape : shapes)
    {
        image.Sections.push_back(
            {shape.Name, shape.LoadAddress, Bytes(random, shape.Size), Bytes(random, shape.CompressedSize)});
    }
    return image;
}

// Checks one section record and moves expectedOffset past its stored bytes, so calls must go in
// section order.
void ExpectSectionRoundTrip(const CBinFile& bin, std::size_t index, const CSectionInput& input,
                            std::uint64_t& expectedOffset)
{
    SCOPED_TRACE("section " + std::to_string(index));
    const CBinSection& section = bin.GetSection(index);
    // The compressed bytes are what is stored when there are any; otherwise the contents are
    // stored.
    const auto& stored = input.Compressed.empty() ? input.Contents : input.Compressed;
    EXPECT_EQ(std::string(section.Name.begin(), section.Name.end()), input.Name);
    // An odd running offset is raised by one, so 733 becomes 734 while 734 stays.
    expectedOffset += expectedOffset % 2;
    EXPECT_EQ(section.DataOffset, expectedOffset);
    expectedOffset += stored.size();
    EXPECT_EQ(section.Size, input.Contents.size());
    EXPECT_EQ(section.LoadAddress, input.LoadAddress);
    // Checksum covers the uncompressed contents. CompressedChecksum is 0 when nothing is
    // compressed.
    EXPECT_EQ(section.Checksum, SectionCheckValue(input.Contents));
    EXPECT_EQ(section.CompressedSize, input.Compressed.size());
    EXPECT_EQ(section.CompressedChecksum, input.Compressed.empty() ? 0 : SectionCheckValue(input.Compressed));
    EXPECT_EQ(section.Reserved, (std::array<std::uint8_t, 16>{}));
    const auto bytes = bin.GetStoredBytes(section);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), stored.begin(), stored.end()));
}

void ExpectImageRoundTrip(std::span<const std::uint8_t> bytes, const CImageInput& input)
{
    const CBinFile bin(bytes.data(), bytes.size());
    EXPECT_TRUE(bin.Verify());
    EXPECT_EQ(bin.GetVersion(), input.Version);
    EXPECT_EQ(bin.GetBuild(), input.Build);
    EXPECT_EQ(bin.GetFormat(), 1);
    EXPECT_EQ(bin.GetReserved(), input.Reserved);
    ASSERT_EQ(bin.GetSectionCount(), input.Sections.size());
    // Section data starts right after the header. The image must end exactly after the last stored
    // bytes, with no padding at the end.
    std::uint64_t offset = CBinFile::HeaderSize;
    for (std::size_t i = 0; i < input.Sections.size(); ++i)
    {
        ExpectSectionRoundTrip(bin, i, input.Sections[i], offset);
    }
    EXPECT_EQ(bytes.size(), offset);
}

struct CRoundTripCase
{
    const char* Name;
    std::vector<CImageInput> Images;
};

// Sixteen is the most sections an image may have. Each section is 3 bytes, an odd size, and CODE
// at index 9 is stored compressed in 5 bytes.
std::vector<CSectionShape> SixteenSections()
{
    std::vector<CSectionShape> shapes(16, {"DATA", 0x1000, 3, 0});
    shapes[9] = {"CODE", 0x2000, 17, 5};
    return shapes;
}

// In OddSizesArePadded, SRAM sits at 724 and ends at 725, so CODE moves to 726 and ends at 739.
// ARM0 then sits at 740 and the image ends at 745.
const CRoundTripCase RoundTripCases[] = {
    {"Tiny", {TinyImage()}},
    {"OnlyCode", {MakeImage(1, 2, {{"CODE", 0xC0000000, 100, 0}}, 1)}},
    {"OddSizesArePadded",
     {MakeImage(101, 7,
                {{"SRAM", 0x80000000, 1, 0}, {"CODE", 0xC0000000, 33, 13}, {"ARM0", 0xFFFF0020, 5, 0}}, 2)}},
    {"EmptySections", {MakeImage(3, 4, {{"NONE", 0, 0, 0}, {"CODE", 1, 0, 0}, {"ZERO", 2, 0, 0}}, 3)}},
    {"SixteenSections", {MakeImage(400, 1, SixteenSections(), 4)}},
    {"FourImages",
     {TinyImage(), MakeImage(5, 6, {{"CODE", 1, 11, 0}}, 5), MakeImage(7, 8, {{"CODE", 2, 1, 0}}, 6),
      MakeImage(9, 10, {{"BOOT", 3, 4, 0}, {"CODE", 4, 99, 98}}, 7)}},
    {"LargerSections",
     {MakeImage(200, 300, {{"SRAM", 0x80000000, 70001, 0}, {"CODE", 0xC0000000, 200000, 150001}}, 8)}},
};

class RoundTripTest : public testing::TestWithParam<CRoundTripCase>
{
};

TEST_P(RoundTripTest, ViewsReadBackWhatWasBuilt)
{
    const auto& images = GetParam().Images;
    const CBuildResult result = BuildContainer(images);
    ASSERT_EQ(result.Error, EBuildError::None);
    const CCabFile cab(result.Bytes.data(), result.Bytes.size());
    EXPECT_TRUE(cab.IsValid());
    // Each expected offset is the previous one plus that entry's size, starting at the end of the
    // table.
    std::uint64_t offset = CCabFile::TableSize;
    for (std::size_t i = 0; i < CCabFile::EntryCount; ++i)
    {
        SCOPED_TRACE("entry " + std::to_string(i));
        // Entries beyond the number of images must stay {0, 0}.
        if (i >= images.size())
        {
            EXPECT_EQ(cab.GetEntryOffset(i), 0u);
            EXPECT_EQ(cab.GetEntrySize(i), 0u);
            continue;
        }
        EXPECT_EQ(cab.GetEntryOffset(i), offset);
        offset += cab.GetEntrySize(i);
        ExpectImageRoundTrip(cab.GetEntryBytes(i), images[i]);
    }
    EXPECT_EQ(result.Bytes.size(), offset);
    CRecordingSink sink;
    // A built container must pass the program's own validation, which reports entry 0's version
    // and build.
    const auto id = ValidateCarriedImage(result.Bytes, sink);
    ASSERT_TRUE(id.has_value());
    EXPECT_EQ(id->Version, images[0].Version);
    EXPECT_EQ(id->Build, images[0].Build);
}

INSTANTIATE_TEST_SUITE_P(Containers, RoundTripTest, testing::ValuesIn(RoundTripCases),
                         [](const auto& info) { return std::string(info.param.Name); });

struct CErrorCase
{
    const char* Name;
    std::vector<CImageInput> Images;
    EBuildError Error;
};

CImageInput WithFirstSectionName(const char* name)
{
    CImageInput image = TinyImage();
    image.Sections[0].Name = name;
    return image;
}

// The limits are one to four images, at least one and at most sixteen sections per image, and
// four-character section names.
const CErrorCase ErrorCases[] = {
    {"NoImages", {}, EBuildError::NoImages},
    {"FiveImages", std::vector<CImageInput>(5, TinyImage()), EBuildError::TooManyImages},
    {"SeventeenSections",
     {MakeImage(1, 1, std::vector<CSectionShape>(17, {"CODE", 0, 1, 0}), 9)},
     EBuildError::TooManySections},
    {"ImageWithoutSections", {TinyImage(), MakeImage(1, 1, {}, 9)}, EBuildError::NoSections},
    {"ShortName", {WithFirstSectionName("ABC")}, EBuildError::BadSectionName},
    {"LongName", {WithFirstSectionName("CODES")}, EBuildError::BadSectionName},
};

class BuildErrorTest : public testing::TestWithParam<CErrorCase>
{
};

TEST_P(BuildErrorTest, RefusesToBuild)
{
    const CBuildResult result = BuildContainer(GetParam().Images);
    EXPECT_EQ(result.Error, GetParam().Error);
    // A refused build gives no bytes, and its error text differs from the text for success.
    EXPECT_TRUE(result.Bytes.empty());
    EXPECT_STRNE(BuildErrorText(result.Error), BuildErrorText(EBuildError::None));
}

INSTANTIATE_TEST_SUITE_P(Errors, BuildErrorTest, testing::ValuesIn(ErrorCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(ContainerBuilderTest, SectionCheckValueIsTheComplementOfTheFull32BitSum)
{
    // 70000 * 0xFF = 17850000 lies between 2^24 and 2^25. A narrower sum would lose the top bits
    // and give a different result.
    std::vector<std::uint8_t> bytes(70000, 0xFF); // the sum needs 25 bits
    const std::uint32_t sum = 70000u * 0xFF;
    EXPECT_EQ(SectionCheckValue(bytes), ~sum);
    // An empty section sums to 0, so its check value is all ones.
    EXPECT_EQ(SectionCheckValue({}), 0xFFFFFFFFu);
}

TEST(ContainerBuilderTest, HeaderChecksumCoversBytes8To723)
{
    std::vector<std::uint8_t> container = TinyContainer();
    const auto image = OsImage(container);
    // Flipping the first and last covered bytes shows the range, since the checksum must be
    // recomputed over bytes 8 to 723. It is stored as the low 16 bits of the complemented sum,
    // most significant byte first in bytes 6 and 7.
    image[8] ^= 0x01;
    image[723] ^= 0x80;
    WriteHeaderChecksum(image);
    const std::uint32_t sum = std::accumulate(image.begin() + 8, image.begin() + 724, 0u);
    EXPECT_EQ((image[6] << 8) | image[7], static_cast<std::uint16_t>(~sum));
}

} // namespace

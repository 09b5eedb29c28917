/*
 * Tests CBinFile's header reading and its Verify on the OS image inside TinyContainer. Each
 * BinChangeTest case copies the container and takes the OS image span. It applies one change and,
 * if Reseal is set, rewrites the header checksum with WriteHeaderChecksum. The case then compares
 * Verify with the expected result. The remaining tests read fields directly and check which
 * records count. They also probe the section check value and cut the image to every shorter
 * length. Record and field positions come from RecordField and the field constants of
 * ContainerTestData.
 */
#include "engine/BinFile.h"

#include "message-core/ByteSum.h"
#include "tests/container/ContainerTestData.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>

namespace
{

using namespace ContainerTest;

using CChange = std::function<void(std::span<std::uint8_t> image)>;

// Record indices in TinyImage's section order, as the other tests use them.
constexpr std::size_t Sram = 0;
constexpr std::size_t Code = 1;
constexpr std::size_t Arm0 = 2;

// Copies only the four name characters, not the literal's terminating NUL.
void SetName(std::span<std::uint8_t> image, std::size_t record, const char (&name)[5])
{
    std::copy(name, name + 4, image.begin() + static_cast<std::ptrdiff_t>(RecordField(record, NameField)));
}

CChange SetField(std::size_t record, std::size_t field, std::uint32_t value)
{
    return [=](std::span<std::uint8_t> image) { PutU32(image, RecordField(record, field), value); };
}

// XORs the mask into the value CBinFile currently reads, so the stored value differs from the
// correct one in exactly the masked bits. field chooses between the plain and the compressed
// checksum.
CChange FlipField(std::size_t record, std::size_t field, std::uint32_t mask)
{
    return [=](std::span<std::uint8_t> image)
    {
        // Parses the image as it stands before this change.
        const CBinFile bin(image.data(), image.size());
        const CBinSection& section = bin.GetSection(record);
        const std::uint32_t current = field == ChecksumField ? section.Checksum : section.CompressedChecksum;
        PutU32(image, RecordField(record, field), current ^ mask);
    };
}

// Makes the header bytes 8..723 add up to `sum` by filling records 3..15, which the tiny image does
// not use and the reader ignores.
void FillUnusedRecordsToSum(std::span<std::uint8_t> image, std::uint16_t sum)
{
    const auto begin = image.begin() + static_cast<std::ptrdiff_t>(RecordField(3, 0));
    const auto end = image.begin() + CBinFile::HeaderSize;
    std::fill(begin, end, 0);
    // The 16-bit shortfall between the target and the current sum of the 716 bytes from offset 8.
    // For example, a current sum of 0x1234 with target 0 gives 0xEDCC.
    std::uint32_t missing = static_cast<std::uint16_t>(sum - Torva::ByteSum16(image.data() + 8, 716));
    for (auto it = begin; it != end && missing > 0; ++it)
    {
        *it = static_cast<std::uint8_t>(std::min<std::uint32_t>(missing, 0xFF));
        missing -= *it;
    }
}

struct CChangeCase
{
    const char* Name;
    CChange Change;
    bool Reseal; // recompute the header checksum after the change
    // The result Verify must give after the change.
    bool Verifies;
};

// Together the cases show Verify's rules. The header checksum must match, and the format byte must
// be valid. There must be exactly one CODE record, and its load address must not be all ones. The
// section count must be nonzero and at most 16. Names must be printable ASCII from 0x20 to 0x7E.
// Section checks compare only the low 16 bits, and only the compressed checksum of a compressed
// section. Sections must lie within the image. BlankHeaderWithMatchingChecksum shows that a
// matching header checksum alone still fails.
const CChangeCase ChangeCases[] = {
    {"Unchanged", [](auto) {}, false, true},
    {"BlankHeaderWithMatchingChecksum",
     [](std::span<std::uint8_t> image)
     {
         // Bytes 0 to 7 lie outside the summed range, so they can be set freely, the stored
         // checksum included.
         std::fill(image.begin(), image.begin() + 8, 0xFF);
         FillUnusedRecordsToSum(image, 0x0000); // one's complement 0xFFFF, the stored checksum
     },
     false, false},
    {"HeaderChecksumOffByOne", [](std::span<std::uint8_t> image) { image[7] ^= 1; }, false, false},
    {"ReservedHeaderByteChanged", [](std::span<std::uint8_t> image) { image[12] ^= 0x55; }, false, false},
    {"ReservedHeaderByteChangedAndResealed", [](std::span<std::uint8_t> image) { image[12] ^= 0x55; }, true,
     true},
    {"ByteAfterFormatIsNotRead", [](std::span<std::uint8_t> image) { image[3] = 0xAB; }, false, true},
    {"Format2", [](std::span<std::uint8_t> image) { image[FormatOffset] = 2; }, true, false},
    {"Format0", [](std::span<std::uint8_t> image) { image[FormatOffset] = 0; }, true, false},
    {"NoCodeSection", [](std::span<std::uint8_t> image) { SetName(image, Code, "CODF"); }, true, false},
    {"CodeNameIsCaseSensitive", [](std::span<std::uint8_t> image) { SetName(image, Code, "code"); }, true,
     false},
    {"TwoCodeSections", [](std::span<std::uint8_t> image) { SetName(image, Sram, "CODE"); }, true, false},
    {"CodeLoadAddressAllOnes", SetField(Code, LoadAddressField, 0xFFFFFFFF), true, false},
    {"CodeLoadAddressJustBelowAllOnes", SetField(Code, LoadAddressField, 0xFFFFFFFE), true, true},
    {"OtherLoadAddressAllOnes", SetField(Arm0, LoadAddressField, 0xFFFFFFFF), true, true},
    {"SectionCountZero", [](std::span<std::uint8_t> image) { image[SectionCountOffset] = 0; }, true, false},
    {"SectionCount17", [](std::span<std::uint8_t> image) { image[SectionCountOffset] = 17; }, true, false},
    {"SectionCount255", [](std::span<std::uint8_t> image) { image[SectionCountOffset] = 255; }, true, false},
    {"RecordBeyondCountIsIgnored",
     [](std::span<std::uint8_t> image)
     {
         // With the count at 2, the ARM0 record is past the counted records. Neither its wrong
         // checksum nor a second CODE name is looked at.
         image[SectionCountOffset] = 2;
         PutU32(image, RecordField(Arm0, ChecksumField), 0x12345678);
         SetName(image, Arm0, "CODE");
     },
     true, true},
    {"GarbageRecordsBeyondCountAreIgnored",
     [](std::span<std::uint8_t> image)
     {
         SetName(image, 5, "CODE");
         // Records 6 onward, up to byte 724, become 0x01 filler. Like record 5's CODE name, this
         // lies beyond the count of 3.
         std::fill(image.begin() + static_cast<std::ptrdiff_t>(RecordField(6, 0)), image.begin() + 724, 0x01);
     },
     true, true},
    {"NameByteBelowPrintable", [](std::span<std::uint8_t> image) { image[RecordField(Arm0, 3)] = 0x1F; },
     true, false},
    {"NameByteAbovePrintable", [](std::span<std::uint8_t> image) { image[RecordField(Arm0, 0)] = 0x7F; },
     true, false},
    {"NameBytesAtPrintableLimits", [](std::span<std::uint8_t> image) { SetName(image, Arm0, " ~ ~"); }, true,
     true},
    {"ChecksumDiffersInUpperBitsOnly", FlipField(Arm0, ChecksumField, 0xABCD0000), true, true},
    {"ChecksumDiffersInLowestBit", FlipField(Arm0, ChecksumField, 0x00000001), true, false},
    {"ChecksumDiffersInBit15", FlipField(Sram, ChecksumField, 0x00008000), true, false},
    {"CompressedSectionsPlainChecksumIsNotChecked", SetField(Code, ChecksumField, 0x12345678), true, true},
    {"CompressedChecksumDiffersInLowBits", FlipField(Code, CompressedChecksumField, 0x00000100), true, false},
    {"CompressedChecksumDiffersInUpperBitsOnly", FlipField(Code, CompressedChecksumField, 0xFFFF0000), true,
     true},
    {"StoredByteChanged", [](std::span<std::uint8_t> image) { image[724 + 3] ^= 0x40; }, false, false},
    {"LastStoredByteChanged", [](std::span<std::uint8_t> image) { image.back() ^= 0x01; }, false, false},
    {"SectionReachesOneBytePastImage",
     [](std::span<std::uint8_t> image)
     { PutU32(image, RecordField(Arm0, DataOffsetField), static_cast<std::uint32_t>(image.size() - 6)); },
     true, false},
    {"SectionPastImageWithCheckValueOfNoBytes",
     [](std::span<std::uint8_t> image)
     {
         // The value 0xFFFFFFFF is the check value of zero bytes, since 0xFFFFFFF9 is the
         // complement of 1+2+3=6. It could match only if the out-of-bounds part were skipped, so
         // the bounds rule must reject the section.
         PutU32(image, RecordField(Arm0, DataOffsetField), static_cast<std::uint32_t>(image.size() - 6));
         PutU32(image, RecordField(Arm0, ChecksumField), 0xFFFFFFFF);
     },
     true, false},
    {"SectionOffsetNearTopOfAddressSpace", SetField(Arm0, DataOffsetField, 0xFFFFFFFC), true, false},
    {"CompressedSizeAllOnes", SetField(Code, CompressedSizeField, 0xFFFFFFFF), true, false},
    {"EmptySectionAtImageEnd",
     [](std::span<std::uint8_t> image)
     {
         // A section of size 0 starting exactly at the image's end is in bounds, and its empty-sum
         // check value of 0xFFFFFFFF matches.
         PutU32(image, RecordField(Arm0, DataOffsetField), static_cast<std::uint32_t>(image.size()));
         PutU32(image, RecordField(Arm0, SizeField), 0);
         PutU32(image, RecordField(Arm0, ChecksumField), 0xFFFFFFFF);
     },
     true, true},
};

class BinChangeTest : public testing::TestWithParam<CChangeCase>
{
};

TEST_P(BinChangeTest, VerifiesAsExpected)
{
    std::vector<std::uint8_t> container = TinyContainer();
    const auto image = OsImage(container);
    // Because the image ends at the vector's end, a read past it leaves the allocation, where the
    // address sanitizer sees it.
    ASSERT_EQ(image.end(), std::span(container).end()) << "reads past the image must leave the buffer";
    GetParam().Change(image);
    if (GetParam().Reseal)
    {
        // Resealing isolates the rule under test from the header checksum check.
        WriteHeaderChecksum(image);
    }
    EXPECT_EQ(CBinFile(image.data(), image.size()).Verify(), GetParam().Verifies);
}

INSTANTIATE_TEST_SUITE_P(Changes, BinChangeTest, testing::ValuesIn(ChangeCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(BinFileTest, ReadsTheHeaderFields)
{
    std::vector<std::uint8_t> container = TinyContainer();
    const auto image = OsImage(container);
    const CBinFile bin(image.data(), image.size());
    EXPECT_EQ(bin.GetVersion(), 100);
    EXPECT_EQ(bin.GetBuild(), 534);
    EXPECT_EQ(bin.GetFormat(), 1);
    EXPECT_EQ(bin.GetSectionCount(), 3);
    // The stored header checksum is the complement of the 16-bit byte sum over bytes 8 to 723.
    EXPECT_EQ(bin.GetHeaderChecksum(), static_cast<std::uint16_t>(~Torva::ByteSum16(image.data() + 8, 716)));
    EXPECT_EQ(bin.GetReserved()[1], 0x64);
    EXPECT_EQ(bin.FindCodeLoadAddress(), 0xC0000000u);
    EXPECT_EQ(bin.GetData(), image.data());
    EXPECT_EQ(bin.GetSize(), image.size());
    const CBinSection& code = bin.GetSection(Code);
    EXPECT_TRUE(code.HasName("CODE"));
    EXPECT_EQ(code.Size, 40u);
    EXPECT_EQ(code.CompressedSize, 21u);
    // A compressed section stores CompressedSize bytes, so 21 rather than 40, and is checked
    // against CompressedChecksum.
    EXPECT_EQ(code.StoredSize(), 21u);
    EXPECT_EQ(code.ExpectedChecksum(), code.CompressedChecksum);
    const CBinSection& arm0 = bin.GetSection(Arm0);
    EXPECT_FALSE(arm0.IsCompressed());
    EXPECT_EQ(arm0.ExpectedChecksum(), arm0.Checksum);
    // Records from index 3 onward, past the count of 3, read as zero, and index MaxSections does
    // too.
    EXPECT_EQ(bin.GetSection(3).DataOffset, 0u);
    EXPECT_EQ(bin.GetSection(CBinFile::MaxSections).LoadAddress, 0u);
}

TEST(BinFileTest, RecordsBeyondTheCountAreNotRead)
{
    std::vector<std::uint8_t> container = TinyContainer();
    const auto image = OsImage(container);
    image[SectionCountOffset] = 2;
    const CBinFile bin(image.data(), image.size());
    // With the count lowered to 2, the ARM0 record reads as empty although its bytes are
    // unchanged.
    EXPECT_FALSE(bin.GetSection(Arm0).HasName("ARM0"));
    EXPECT_EQ(bin.GetSection(Arm0).LoadAddress, 0u);
}

TEST(BinFileTest, FindsTheOneCodeSection)
{
    std::vector<std::uint8_t> container = TinyContainer();
    const auto image = OsImage(container);
    SetName(image, Arm0, "CODE");
    // Two CODE records mean no single code section, so the result is NoAddress.
    EXPECT_EQ(CBinFile(image.data(), image.size()).FindCodeLoadAddress(), CBinFile::NoAddress);
    SetName(image, Code, "XODE");
    // Renaming the original CODE leaves ARM0 as the only one, and ARM0's load address is returned.
    EXPECT_EQ(CBinFile(image.data(), image.size()).FindCodeLoadAddress(), 0xFFFF0020u);
    SetName(image, Arm0, "ARM0");
    // Naming ARM0 back leaves no CODE record at all.
    EXPECT_EQ(CBinFile(image.data(), image.size()).FindCodeLoadAddress(), CBinFile::NoAddress);
}

TEST(BinFileTest, SectionOfBytes010203HasCheckValueFFFFFFF9)
{
    // 0xFFFFFFF9 is the complement of 0x00000006, the sum 1+2+3.
    EXPECT_EQ(SectionCheckValue(std::vector<std::uint8_t>{0x01, 0x02, 0x03}), 0xFFFFFFF9u);
    CImageInput image = TinyImage();
    image.Sections[Arm0].Contents = {0x01, 0x02, 0x03};
    // BuildContainer stores ARM0's check value computed from the new contents, as the next check
    // confirms.
    std::vector<std::uint8_t> container = BuildContainer(std::span(&image, 1)).Bytes;
    const auto bytes = OsImage(container);
    const CBinFile bin(bytes.data(), bytes.size());
    EXPECT_EQ(bin.GetSection(Arm0).Checksum, 0xFFFFFFF9u);
    EXPECT_TRUE(bin.Verify());
    // Only 0xFFF9 is compared: a stored 0x0000FFF9 passes as well.
    PutU32(bytes, RecordField(Arm0, ChecksumField), 0x0000FFF9);
    WriteHeaderChecksum(bytes);
    EXPECT_TRUE(CBinFile(bytes.data(), bytes.size()).Verify());
}

TEST(BinFileTest, EveryTruncatedImageFailsWithoutReadingPastIt)
{
    std::vector<std::uint8_t> container = TinyContainer();
    const auto image = OsImage(container);
    // Every length from 0 to one byte short of the full image must fail.
    for (std::size_t size = 0; size < image.size(); ++size)
    {
        // Exact-size copies let the address sanitizer catch any read past the end.
        const std::vector<std::uint8_t> prefix(image.begin(),
                                               image.begin() + static_cast<std::ptrdiff_t>(size));
        const CBinFile bin(prefix.data(), prefix.size());
        EXPECT_FALSE(bin.Verify()) << size;
    }
}

TEST(BinFileTest, SectionCountAbove16FailsEvenWhen16RecordsAreSound)
{
    CImageInput input = TinyImage();
    // Copies of the SRAM section fill the list up to MaxSections, so every record is sound before
    // the count is raised.
    input.Sections.resize(CBinFile::MaxSections, input.Sections[Sram]);
    std::vector<std::uint8_t> container = BuildContainer(std::span(&input, 1)).Bytes;
    const auto image = OsImage(container);
    // Confirms the premise: with MaxSections sound records, the image verifies.
    ASSERT_TRUE(CBinFile(image.data(), image.size()).Verify());
    image[SectionCountOffset] = 17;
    WriteHeaderChecksum(image);
    EXPECT_FALSE(CBinFile(image.data(), image.size()).Verify());
}

TEST(BinFileTest, ImageShorterThanItsHeaderReadsNoFurther)
{
    std::vector<std::uint8_t> container = TinyContainer();
    const auto image = OsImage(container);
    // Only the first eight bytes are kept. Version and build are still read, but the section
    // count, which lies beyond them, reads as 0.
    const std::vector<std::uint8_t> headerStart(image.begin(), image.begin() + 8);
    const CBinFile bin(headerStart.data(), headerStart.size());
    EXPECT_EQ(bin.GetVersion(), 100);
    EXPECT_EQ(bin.GetBuild(), 534);
    EXPECT_EQ(bin.GetSectionCount(), 0);
    EXPECT_FALSE(bin.Verify());
}

} // namespace

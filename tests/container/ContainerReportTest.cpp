/*
 * Tests the text WriteContainerReport writes for a container, and its false result when the image
 * fails its checks. Each test alters TinyContainer's image and then rewrites the header checksum.
 * It then searches the report for fixed phrases.
 */
#include "tools/mkcab/ContainerReport.h"

#include "tests/container/ContainerTestData.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sstream>

namespace
{

using namespace ContainerTest;
using testing::HasSubstr;

TEST(ContainerReportTest, EscapesNamesAndFlagsSectionsPastTheImage)
{
    std::vector<std::uint8_t> container = TinyContainer();
    const auto image = OsImage(container);
    // 0x1F is a control byte, so the report must print section 2's name with it escaped as \x1F.
    image[RecordField(2, NameField)] = 0x1F;
    // Section 1's data offset becomes 0xFFFFFF00, that is 4294967040, far past the image, and the
    // report must flag it.
    PutU32(image, RecordField(1, DataOffsetField), 0xFFFFFF00);
    WriteHeaderChecksum(image);
    std::ostringstream out;
    EXPECT_FALSE(WriteContainerReport(container, out));
    EXPECT_THAT(out.str(), HasSubstr("check values do not match\n"));
    EXPECT_THAT(out.str(), HasSubstr("section 1 \"CODE\": data offset 4294967040,"));
    EXPECT_THAT(out.str(), HasSubstr(", compressed checksum 0x"));
    EXPECT_THAT(out.str(),
                HasSubstr(" (reaches past the image)\n  section 2 \"\\x1FRM0\": data offset 756,"));
    EXPECT_THAT(out.str(), HasSubstr("result: ERROR: OS BinFile seems broken. Checksum does not match.\n"));
}

TEST(ContainerReportTest, ShowsNoMoreThan16RecordsAndShortImages)
{
    std::vector<std::uint8_t> container = TinyContainer();
    const auto image = OsImage(container);
    // The header claims 200 records, but the report lists only sections 0 to 15.
    image[SectionCountOffset] = 200;
    WriteHeaderChecksum(image);
    const auto imageSize = static_cast<std::uint32_t>(image.size());
    std::ostringstream out;
    EXPECT_FALSE(WriteContainerReport(container, out));
    EXPECT_THAT(out.str(), HasSubstr(", 200 sections, check values do not match\n"));
    EXPECT_THAT(out.str(), HasSubstr("  section 15 "));
    EXPECT_THAT(out.str(), testing::Not(HasSubstr("  section 16 ")));

    // The image is 763 bytes long, so entry 0 gets 700 bytes and entry 1 gets 63. Both are shorter
    // than the 724-byte header, and both must be reported.
    WriteTable(container, {{{32, 700}, {32 + 700, imageSize - 700}, {0, 0}, {0, 0}}});
    std::ostringstream shortImage;
    EXPECT_FALSE(WriteContainerReport(container, shortImage));
    EXPECT_THAT(shortImage.str(), HasSubstr("image in entry 0: shorter than its 724-byte header\n"));
    EXPECT_THAT(shortImage.str(), HasSubstr("image in entry 1: shorter than its 724-byte header\n"));
}

} // namespace

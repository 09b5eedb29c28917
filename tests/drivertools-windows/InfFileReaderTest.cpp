// INF files as Windows writes them reach the INF logic as UTF-8 without a byte order mark.
#include "external/drivertools/windows/InfFileReader.h"

#include <gtest/gtest.h>

namespace
{

using DriverTools::Windows::InfBytesAsUtf8;

struct CEncodingCase
{
    const char* Name;
    std::string Bytes;
    std::string Text;
};

class InfFileReaderTest : public testing::TestWithParam<CEncodingCase>
{
};

TEST_P(InfFileReaderTest, GivesUtf8WithoutAMark)
{
    EXPECT_EQ(InfBytesAsUtf8(GetParam().Bytes), GetParam().Text);
}

INSTANTIATE_TEST_SUITE_P(
    Encodings, InfFileReaderTest,
    testing::Values(CEncodingCase{"Plain", "[Version]\r\n", "[Version]\r\n"},
                    CEncodingCase{"Utf8Mark", "\xEF\xBB\xBF[Version]", "[Version]"},
                    CEncodingCase{"Utf16", std::string("\xFF\xFE[\0V\0]\0\r\0\n\0", 12), "[V]\r\n"},
                    // "Ä" (U+00C4) and "€" (U+20AC) in UTF-16LE become their UTF-8 bytes.
                    CEncodingCase{"Utf16BeyondAscii", std::string("\xFF\xFE\xC4\0\xAC\x20", 6),
                                  "\xC3\x84\xE2\x82\xAC"},
                    CEncodingCase{"Utf16OddLastByteLeftOut", std::string("\xFF\xFEx\0y", 5), "x"},
                    CEncodingCase{"Empty", "", ""}),
    [](const auto& info) { return std::string(info.param.Name); });

} // namespace

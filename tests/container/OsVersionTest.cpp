/*
 * Checks FormatOsVersion against a table of examples and against every 16-bit version. The version
 * is shown as its hundreds, a dot and its two-digit remainder. The build is appended only for odd
 * versions.
 */
#include "engine/OsVersion.h"

#include <cstdio>
#include <gtest/gtest.h>

namespace
{

struct CVersionCase
{
    int Version;
    int Build;
    const char* Text;
};

// Even versions such as 100 and 250 omit the build. Odd ones append it even when the build is 0,
// as for version 1.
const CVersionCase VersionCases[] = {
    {100, 534, "v1.00"},          {101, 534, "v1.01, build 534"},
    {301, 12, "v3.01, build 12"}, {0, 7, "v0.00"},
    {1, 0, "v0.01, build 0"},     {250, 3, "v2.50"},
    {1005, 9, "v10.05, build 9"}, {65535, 65535, "v655.35, build 65535"},
};

TEST(OsVersionTest, FormatsTheDocumentedExamples)
{
    for (const auto& c : VersionCases)
    {
        EXPECT_EQ(FormatOsVersion(c.Version, c.Build), c.Text) << c.Version << " " << c.Build;
    }
}

// Every 16-bit version shows its exact hundredths, never a rounded neighbour.
TEST(OsVersionTest, EverySixteenBitVersionShowsItsExactHundredths)
{
    for (int version = 0; version <= 0xFFFF; ++version)
    {
        char expected[48];
        // %02d keeps the leading zero, so 1005 gives "v10.05", not "v10.5".
        std::snprintf(expected, sizeof expected, "v%d.%02d", version / 100, version % 100);
        std::string text = expected;
        if (version % 2 != 0)
        {
            text += ", build 42";
        }
        // ASSERT stops at the first mismatch instead of reporting thousands of failures across the
        // 65536 versions.
        ASSERT_EQ(FormatOsVersion(version, 42), text);
    }
}

} // namespace

// Driver dates: "%m/%d/%Y" at the start of a DriverVer value, real calendar days only.
#include "external/drivertools/include/DriverDate.h"

#include "tests/drivertools/DriverToolsTestSupport.h"

#include <gtest/gtest.h>

namespace
{

using namespace std::chrono;
using DriverTools::CDriverDate;

// One parse input and the date it must yield; an empty Expected means the parse has to fail.
struct CParseCase
{
    const char* Text;
    std::optional<CDriverDate> Expected;
};

// Lets gtest name a failing case by its quoted input text instead of dumping the struct's bytes.
void PrintTo(const CParseCase& testCase, std::ostream* out)
{
    *out << '"' << testCase.Text << '"';
}

class ParseDriverDateTest : public testing::TestWithParam<CParseCase>
{
};

// A successful parse writes no diagnostic; a failed one writes exactly one line quoting the whole
// input, e.g. "09/03" gives "Unable to format wstring 09/03 to date time\n".
TEST_P(ParseDriverDateTest, ReadsTheDateAtTheStartOrFailsWithADiagnostic)
{
    DriverToolsTest::CRecordedDiagnostics diagnostics;
    const auto date = DriverTools::ParseDriverDate(GetParam().Text, diagnostics);
    EXPECT_EQ(date, GetParam().Expected);
    if (GetParam().Expected)
    {
        EXPECT_TRUE(diagnostics.Lines.empty());
    }
    else
    {
        EXPECT_EQ(diagnostics.All(),
                  std::string("Unable to format wstring ") + GetParam().Text + " to date time\n");
    }
}

// Leading space, single-digit fields and text after the date are accepted, while impossible months
// or days and other separators fail. "9/3/24" is read as year 24, not 2024, and 02/29 is valid in
// 2024 but not in 2023.
INSTANTIATE_TEST_SUITE_P(
    Texts, ParseDriverDateTest,
    testing::Values(CParseCase{"09/03/2024", 2024y / September / 3d},
                    CParseCase{"09/03/2024,4.08.0.0", 2024y / September / 3d},
                    CParseCase{"9/3/2024", 2024y / September / 3d},
                    CParseCase{"12/31/1999,1.0", 1999y / December / 31d},
                    CParseCase{"02/29/2024", 2024y / February / 29d},
                    CParseCase{" 09/03/2024", 2024y / September / 3d},
                    // The year takes at most four digits; what follows the date is not looked at.
                    CParseCase{"09/03/20245", 2024y / September / 3d},
                    CParseCase{"9/3/24", 24y / September / 3d}, CParseCase{"123/01/2024", std::nullopt},
                    // Day and month swapped: there is no month 30.
                    CParseCase{"30/08/2024", std::nullopt}, CParseCase{"02/30/2024", std::nullopt},
                    CParseCase{"02/29/2023", std::nullopt}, CParseCase{"00/10/2024", std::nullopt},
                    CParseCase{"2024-09-03", std::nullopt}, CParseCase{"09-03-2024", std::nullopt},
                    CParseCase{"09/03", std::nullopt}, CParseCase{"%DriverDate%,4.08.0.0", std::nullopt},
                    CParseCase{"", std::nullopt}));

// Output is day-month-year with dashes and zero padding, the reverse of the parsed month-first
// order.
TEST(FormatDriverDateTest, WritesDayMonthYear)
{
    EXPECT_EQ(DriverTools::FormatDriverDate(2024y / September / 3d), "03-09-2024");
    EXPECT_EQ(DriverTools::FormatDriverDate(DriverTools::NoInstalledDriverDate), "01-01-1900");
}

TEST(NoInstalledDriverDateTest, IsEarlierThanAnyParsedDate)
{
    DriverToolsTest::CRecordedDiagnostics diagnostics;
    // The right side is an optional: a failed parse would give nullopt, and no date is less than
    // nullopt, so this also checks that "01/02/1900" parses.
    EXPECT_LT(DriverTools::NoInstalledDriverDate, DriverTools::ParseDriverDate("01/02/1900", diagnostics));
}

} // namespace

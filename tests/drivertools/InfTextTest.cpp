// INF text as SetupAPI presents it: sections, line texts, comments, quotes, continuations, the
// [Version] values and the original name comment.
#include "external/drivertools/inf/InfText.h"

#include <gtest/gtest.h>

namespace
{

using DriverTools::CInfText;

std::vector<std::string> LineTexts(const CInfText& inf)
{
    std::vector<std::string> texts;
    for (const auto& section : inf.Sections())
    {
        for (const auto& line : section.Lines)
        {
            texts.push_back(section.Name + ": [" + line.Key + "] " + line.Text);
        }
    }
    return texts;
}

struct CLineCase
{
    const char* Name;
    const char* Inf;
    std::vector<std::string> Lines;
};

void PrintTo(const CLineCase& testCase, std::ostream* out)
{
    *out << testCase.Name;
}

class InfLineTest : public testing::TestWithParam<CLineCase>
{
};

TEST_P(InfLineTest, GivesEachSectionsLines)
{
    EXPECT_EQ(LineTexts(CInfText::Parse(GetParam().Inf)), GetParam().Lines);
}

// Spaces around fields go and quotes are removed, with "" inside quotes giving one quote. Text
// after ; is a comment unless it is inside quotes. Lines before the first section are dropped. A
// trailing backslash joins the next line, blank lines and CR are ignored, and a last line without
// newline is kept.
INSTANTIATE_TEST_SUITE_P(
    Texts, InfLineTest,
    testing::Values(
        CLineCase{"KeyAndFields",
                  "[Version]\nDriverVer = 09/03/2024, 4.08.0.0\n",
                  {"Version: [DriverVer] 09/03/2024,4.08.0.0"}},
        CLineCase{"LineWithoutKey",
                  "[Dev_AddReg]\nHKR,,DeviceInterfaceGUIDs,0x10000,\"{AB-CD}\"\n",
                  {"Dev_AddReg: [] HKR,,DeviceInterfaceGUIDs,0x10000,{AB-CD}"}},
        CLineCase{"CommentsAreNoLines",
                  "; {AB-CD}\n[Strings]\n; {AB-CD}\nName = \"x\" ; {AB-CD}\n",
                  {"Strings: [Name] x"}},
        CLineCase{"SemicolonInQuotes", "[Strings]\nText = \"a;b\"\n", {"Strings: [Text] a;b"}},
        CLineCase{"DoubledQuote", "[Strings]\nText = \"say \"\"hi\"\"\"\n", {"Strings: [Text] say \"hi\""}},
        CLineCase{"LinesBeforeAnySectionBelongToNone", "{AB-CD}\n[A]\nx\n", {"A: [] x"}},
        CLineCase{"Continuation", "[A]\nfirst, \\\n  second\nthird\n", {"A: [] first,second", "A: [] third"}},
        CLineCase{"BlankLinesAndCrLf", "[A]\r\n\r\n  x = 1  \r\n[B]\r\ny\r\n", {"A: [x] 1", "B: [] y"}},
        CLineCase{"EmptySection", "[A]\n[B]\ny\n", {"B: [] y"}},
        CLineCase{"LastLineWithoutEnd", "[A]\nx", {"A: [] x"}}),
    [](const auto& info) { return std::string(info.param.Name); });

// The [Strings] DriverVer is ignored; [version] and driverver still match Version and DriverVer
// because both comparisons ignore case.
TEST(InfTextTest, VersionValueComparesSectionAndKeyWithoutCase)
{
    const auto inf =
        CInfText::Parse("[Strings]\nDriverVer = 01/01/2000\n"
                        "[version]\nSignature = \"$Windows NT$\"\ndriverver = 09/03/2024,4.08.0.0\n");
    EXPECT_EQ(inf.VersionValue("DriverVer"), "09/03/2024,4.08.0.0");
    EXPECT_EQ(inf.VersionValue("Provider"), std::nullopt);
}

TEST(InfTextTest, DriverVerOutsideTheVersionSectionIsNone)
{
    EXPECT_EQ(CInfText::Parse("[Strings]\nDriverVer = 09/03/2024\n").VersionValue("DriverVer"), std::nullopt);
}

// The value is trimmed and later OriginalName comments are ignored. A key line named OriginalName
// is not a comment, so it gives nothing.
TEST(InfTextTest, OriginalNameComesFromTheFirstCommentThatGivesIt)
{
    const auto inf = CInfText::Parse("; Written by the test\n;OriginalName= ostrelwinusb.inf \n"
                                     "[Version]\n; OriginalName = other.inf\n");
    EXPECT_EQ(inf.OriginalName(), "ostrelwinusb.inf");
    EXPECT_EQ(CInfText::Parse("[Version]\nOriginalName = ostrelwinusb.inf\n").OriginalName(), std::nullopt);
}

} // namespace

// The status line's wrapping: at spaces, long paths at their separators, nothing ever cut off.
#include "app/TextWrap.h"

#include <gtest/gtest.h>

namespace
{

// One unit per character, as a fixed-width font would measure it.
int Characters(std::string_view text)
{
    int count = 0;
    for (char c : text)
    {
        // Counts UTF-8 code points. Continuation bytes, those of the form 10xxxxxx, add nothing,
        // so a two-byte é counts as 1.
        count += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    }
    return count;
}

// Wrapped is the exact expected output, with "\n" wherever a line breaks.
struct CWrapCase
{
    const char* Name;
    const char* Text;
    int Width;
    const char* Wrapped;
};

class TextWrap : public testing::TestWithParam<CWrapCase>
{
};

TEST_P(TextWrap, KeepsEveryCharacterWithinTheWidth)
{
    // Passing Characters as the measure makes Width a count of characters.
    const std::string wrapped = WrapToWidth(GetParam().Text, GetParam().Width, Characters);
    EXPECT_EQ(wrapped, GetParam().Wrapped);
}

// In NeverInsideACharacter, "Jos" and one é make four characters on the first line, and the other
// two é follow. AWordWithoutSeparatorsAtTheWidth is cut every four characters. In the path case
// each backslash stays at the end of the line it closes. With width 0, one character still goes on
// each line, so wrapping always advances.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextWrap,
    testing::Values(
        CWrapCase{"FitsAsItIs", "Update completed successfully.", 40, "Update completed successfully."},
        CWrapCase{"AtSpaces", "Details are in the log", 12, "Details are\nin the log"},
        CWrapCase{"KeepsLineBreaks", "ERROR: Lost.\nPlug it in", 40, "ERROR: Lost.\nPlug it in"},
        CWrapCase{"ALongPathAtItsSeparators",
                  "log C:\\Users\\Abcdefghijklmnopqrst\\AppData\\Local\\frelk.log", 24,
                  "log\nC:\\Users\\\nAbcdefghijklmnopqrst\\\nAppData\\Local\\frelk.log"},
        CWrapCase{"AWordWithoutSeparatorsAtTheWidth", "abcdefghij", 4, "abcd\nefgh\nij"},
        CWrapCase{"NeverInsideACharacter", "Jos\xC3\xA9\xC3\xA9\xC3\xA9", 4, "Jos\xC3\xA9\n\xC3\xA9\xC3\xA9"},
        CWrapCase{"ALineTooNarrowForAnyCharacterStillMovesOn", "ab", 0, "a\nb"}),
    [](const auto& info) { return info.param.Name; });

} // namespace

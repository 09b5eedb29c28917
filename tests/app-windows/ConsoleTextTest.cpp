// Text for a Windows console goes out as whole UTF-16 characters, however the program's UTF-8
// arrives in pieces.
#include "app/platform/windows/ConsoleText.h"

#include <gtest/gtest.h>
#include <ostream>
#include <vector>

namespace
{

// Pieces are streamed in order, each as a separate insertion; Shown is the whole UTF-16 text
// expected after the last one.
struct CPiecesCase
{
    const char* Name;
    std::vector<std::string> Pieces;
    std::wstring Shown;
};

class ConsoleText : public testing::TestWithParam<CPiecesCase>
{
};

TEST_P(ConsoleText, ReachesTheConsoleAsWholeCharacters)
{
    std::wstring shown;
    std::vector<std::wstring> writes;
    // The callback records each write separately and appends it to what is shown; returning true
    // tells the buffer that the console took the text.
    CConsoleTextBuffer buffer(
        [&](std::wstring_view text)
        {
            writes.emplace_back(text);
            shown += text;
            return true;
        });
    std::ostream stream(&buffer);
    for (const std::string& piece : GetParam().Pieces)
    {
        stream << piece;
    }
    // good() stays true only while every write the buffer made was accepted.
    EXPECT_TRUE(stream.good());
    EXPECT_EQ(shown, GetParam().Shown);
    for (const std::wstring& write : writes)
    {
        // Incomplete UTF-8 bytes are held back until their character is whole rather than flushed
        // as an empty write.
        EXPECT_FALSE(write.empty()) << "nothing is written without a whole character";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConsoleText,
    testing::Values(
        CPiecesCase{"Ascii", {"Update completed successfully.\n"}, L"Update completed successfully.\n"},
        CPiecesCase{"AnAccentedPath",
                    {"Details are in the log C:\\users\\Jos\xC3\xA9\\frelk-os-update.log\n"},
                    L"Details are in the log C:\\users\\Jos\u00e9\\frelk-os-update.log\n"},
        CPiecesCase{"ACharacterSplitBetweenWrites", {"Jos\xC3", "\xA9!"}, L"Jos\u00e9!"},
        CPiecesCase{"FourBytesOneAtATime", {"\xF0", "\x9F", "\x8E", "\xB9"}, L"\U0001F3B9"},
        CPiecesCase{"TheProgressBarsReturn",
                    {"\r[####------] 40%", "\r[##########] 100%"},
                    L"\r[####------] 40%\r[##########] 100%"},
        CPiecesCase{"AMalformedByteIsReplaced", {"a\xFFz"}, L"a\uFFFDz"}),
    [](const auto& info) { return info.param.Name; });

TEST(ConsoleTextFailure, AConsoleThatTakesNothingFailsTheStream)
{
    // A callback that refuses every write must leave the stream in the bad state.
    CConsoleTextBuffer buffer([](std::wstring_view) { return false; });
    std::ostream stream(&buffer);
    stream << "text";
    EXPECT_TRUE(stream.bad());
}

} // namespace

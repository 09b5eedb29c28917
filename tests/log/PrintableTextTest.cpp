// Text from a device reaches the log and the terminal only as printable text: nothing in it can
// end a log line, forge the next one or steer the terminal, and readable text stays as it is.
#include "external/log/PrintableText.h"

#include <gtest/gtest.h>

namespace
{

struct CPrintableCase
{
    const char* Name;
    std::string Text;
    std::string Printable;
};

class PrintableTextTest : public testing::TestWithParam<CPrintableCase>
{
};

TEST_P(PrintableTextTest, EscapesWhatIsNotPrintableAndKeepsTheRest)
{
    EXPECT_EQ(Frelk::Log::PrintableText(GetParam().Text), GetParam().Printable);
    // Escaped text is printable already: escaping twice changes nothing.
    EXPECT_EQ(Frelk::Log::PrintableText(GetParam().Printable), GetParam().Printable);
}

const CPrintableCase PrintableCases[] = {
    {"PlainText", "Frelk Solen 3", "Frelk Solen 3"},
    {"TabsAndBackslashesStay", "a\tb\\x41", "a\tb\\x41"},
    {"UnicodeStays", "Åsa Ölund 音 \xF0\x9F\x8E\xB9", "Åsa Ölund 音 \xF0\x9F\x8E\xB9"},
    {"NewlineCannotForgeALine", "Solen\n2026-12-17T11:48:20.576Z fake line",
     "Solen\\x0a2026-12-17T11:48:20.576Z fake line"},
    {"CarriageReturn", "a\rb", "a\\x0db"},
    {"TerminalEscapeSequence", "\x1b]0;title\x07\x1b[2J", "\\x1b]0;title\\x07\\x1b[2J"},
    {"NulAndDelete", std::string("a\0b\x7f", 4), "a\\x00b\\x7f"},
    {"EightBitControlSequenceIntroducer",
     "\xC2\x9B"
     "31m",
     "\\u009b31m"},
    {"LineAndParagraphSeparators",
     "a\xE2\x80\xA8"
     "b\xE2\x80\xA9",
     "a\\u2028b\\u2029"},
    {"StrayContinuationByte",
     "a\x9B"
     "31m",
     "a\\x9b31m"},
    {"TruncatedSequence", "a\xE2\x80", "a\\xe2\\x80"},
    {"OverlongSlash", "\xC0\xAF", "\\xc0\\xaf"},
    {"Surrogate", "\xED\xA0\x80", "\\xed\\xa0\\x80"},
    {"PastTheLastCodePoint", "\xF4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
};

INSTANTIATE_TEST_SUITE_P(Texts, PrintableTextTest, testing::ValuesIn(PrintableCases),
                         [](const auto& info) { return std::string(info.param.Name); });

} // namespace

// What the console shows goes to the diagnostic log as it is shown: lines when they are written
// (held ones after the answer), questions with their choices, the answer as given or the end of
// the input, notices on standard error. The terminal gets no control characters from a text.
#include "app/ConsoleOutput.h"
#include "external/log/DiagnosticLog.h"
#include "tests/program/LogFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sstream>

namespace
{

using testing::ElementsAre;
using testing::EndsWith;

class ConsoleOutputLogTest : public testing::Test
{
protected:
    ConsoleOutputLogTest() { EXPECT_TRUE(Frelk::Log::ProgramLog().Open(m_folder.LogDirectory())); }
    ~ConsoleOutputLogTest() override { Frelk::Log::ProgramLog().Open({}); }

    std::vector<std::string> LogLines() const
    {
        std::vector<std::string> lines;
        std::istringstream in(m_folder.Text());
        for (std::string line; std::getline(in, line);)
        {
            lines.push_back(line);
        }
        return lines;
    }

    ProgramTest::CLogFolder m_folder;
    std::ostringstream m_out;
    std::ostringstream m_errors;
};

TEST_F(ConsoleOutputLogTest, TextsQuestionsAndAnswersAreLoggedInTheOrderTheyAreShown)
{
    CConsoleOutput output(m_out, false, m_errors);
    output.Line("Your current OS is v0.98.");
    output.Question("Install the udev rule?");
    output.Line("held until the answer");
    output.Notice("frelk-os-update: SIGTERM received");
    output.Answer(std::string("y"), false);
    output.Question("Update the Frelk Solen 3 to v1.00?");
    output.Answer(std::nullopt, false);
    output.Question("Update is in progress. Are you sure you want to quit?");
    output.AbandonQuestion();

    EXPECT_THAT(LogLines(),
                ElementsAre(EndsWith("Z shown: Your current OS is v0.98."),
                            EndsWith("Z asked: Install the udev rule? [y/N]"),
                            EndsWith("Z shown on standard error: frelk-os-update: SIGTERM received"),
                            EndsWith("Z answered: y"), EndsWith("Z shown: held until the answer"),
                            EndsWith("Z asked: Update the Frelk Solen 3 to v1.00? [y/N]"),
                            EndsWith("Z answered: (the input has ended: No)"),
                            EndsWith("Z asked: Update is in progress. Are you sure you want to quit? [y/N]"),
                            EndsWith("Z answered: (none: the program ends)")));
}

// The terminal echoed the typing itself: the log still has the answer.
TEST_F(ConsoleOutputLogTest, AnAnswerTheTerminalEchoedIsLoggedAllTheSame)
{
    CConsoleOutput output(m_out, true, m_errors);
    output.Question("Update?");
    output.Answer(std::string("yes"), true);

    EXPECT_EQ(m_out.str(), "Update? [y/N] ");
    EXPECT_THAT(LogLines(), ElementsAre(EndsWith("Z asked: Update? [y/N]"), EndsWith("Z answered: yes")));
}

TEST_F(ConsoleOutputLogTest, NoControlCharacterOfATextReachesTheTerminal)
{
    CConsoleOutput output(m_out, false, m_errors);
    output.Line("Solen\x1b]0;owned\x07 disconnected.\nsecond line");
    output.Notice("a\rb");
    output.Question("Update\x1b[2J?");
    output.Answer(std::string("n\x1b[31m"), false);

    EXPECT_EQ(m_out.str(),
              "Solen\\x1b]0;owned\\x07 disconnected.\nsecond line\nUpdate\\x1b[2J? [y/N] n\\x1b[31m\n");
    EXPECT_EQ(m_errors.str(), "a\\x0db\n");
}

} // namespace

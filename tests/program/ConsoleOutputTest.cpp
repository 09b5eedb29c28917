/*
 * Checks how CConsoleOutput writes lines and a progress gauge to a stream. When its constructor's
 * flag is false, the gauge is written as plain percentage lines; when the flag is true, it is a
 * bar redrawn in place with carriage returns. Question puts output on hold: lines and gauge values
 * that come after it appear only after Answer or AbandonQuestion, and keep the order they came in.
 * Notice goes at once to a separate error stream, and Close ends a bar still left open on its
 * line. IsYes decides which typed answers count as yes.
 */
#include "app/ConsoleOutput.h"

#include "app/ConsoleInstallPrompt.h"

#include <gtest/gtest.h>
#include <sstream>

namespace
{

// A log gets a line for the first value in each tenth of the gauge, whatever steps it takes; a
// lower value starts the gauge anew.
TEST(ConsoleOutputTest, WithoutTerminalTheGaugeIsOnePercentageLinePerTenthAtMost)
{
    std::ostringstream out;
    CConsoleOutput output(out, false);

    output.Line("Sending update...");
    // Traced against the expected text: 0 prints and the second 0, 5 and 9 fall in the same tenth;
    // 10 and 30 print; 31 and 39 share 30's tenth; 58 and 87 print as given; 150 is written as
    // 100% and the following 100 adds nothing; -4 is lower, so the gauge starts anew at 0%; 3
    // stays silent and 12 prints.
    for (int percent : {0, 0, 5, 9, 10, 30, 31, 39, 58, 87, 150, 100, -4, 3, 12})
    {
        output.Progress(percent);
    }
    output.Line("Restarting...");

    EXPECT_EQ(out.str(), "Sending update...\n0%\n10%\n30%\n58%\n87%\n100%\n0%\n12%\nRestarting...\n");
}

TEST(ConsoleOutputTest, OnATerminalTheGaugeIsABarRedrawnInPlaceAndEndedBeforeTheNextLine)
{
    std::ostringstream out;
    CConsoleOutput output(out, true);

    output.Progress(5);
    output.Progress(50);
    output.Progress(100);
    output.Line("Restarting...");
    output.Line("Done.");

    const std::string empty(CConsoleOutput::BarWidth, '-');
    const std::string half = std::string(20, '#') + std::string(20, '-');
    const std::string full(CConsoleOutput::BarWidth, '#');
    // BarWidth is 40 cells here, so 5% fills 2 cells (5 * 40 / 100) and 50% fills 20. The number
    // is right-aligned in three characters, and no newline follows a bar until the next Line
    // writes one.
    EXPECT_EQ(out.str(), "\r[" + std::string(2, '#') + std::string(38, '-') + "]   5%" + "\r[" + half +
                             "]  50%" + "\r[" + full + "] 100%" + "\nRestarting...\nDone.\n");
}

TEST(ConsoleOutputTest, WhileAQuestionWaitsLinesAndTheGaugeAreHeldBackUntilTheAnswerAndKeepTheirOrder)
{
    std::ostringstream out;
    CConsoleOutput output(out, false);

    output.Progress(10);
    output.Question("Quit?");
    EXPECT_TRUE(output.IsAsking());
    output.Progress(20);
    output.Line("Sending update...");
    output.Progress(40);
    // Only what came before the question is written; the question gets " [y/N] " appended and no
    // line end.
    EXPECT_EQ(out.str(), "10%\nQuit? [y/N] ");

    // false means the terminal did not echo the answer, so the answer is written here with a
    // newline, and then the held output follows in order.
    output.Answer(std::string("n"), false);

    EXPECT_FALSE(output.IsAsking());
    EXPECT_EQ(out.str(), "10%\nQuit? [y/N] n\n20%\nSending update...\n40%\n");
}

TEST(ConsoleOutputTest, AnAnswerTheTerminalEchoedIsNotWrittenAgain)
{
    std::ostringstream out;
    CConsoleOutput output(out, true);

    output.Question("Update?");
    output.Line("held");
    output.Answer(std::string("y"), true);

    // An echoed answer adds nothing, not even a newline, so the released line follows the prompt
    // on the same line.
    EXPECT_EQ(out.str(), "Update? [y/N] held\n");
}

TEST(ConsoleOutputTest, AnAbandonedQuestionEndsItsLineAndWritesWhatWasHeld)
{
    std::ostringstream out;
    CConsoleOutput output(out, false);

    output.Question("Quit?");
    output.Line("Update completed successfully.");
    output.AbandonQuestion();

    // Abandoning writes a bare newline to end the prompt's line before the held line comes.
    EXPECT_EQ(out.str(), "Quit? [y/N] \nUpdate completed successfully.\n");
    EXPECT_FALSE(output.IsAsking());
}

// The update ended while the quit question was unanswered: what was held comes in order, and the
// bar drawn last still gets its line end when the program ends.
TEST(ConsoleOutputTest, OnATerminalAnAbandonedQuestionWritesHeldBarsAndLinesInOrderAndTheLastBarEnds)
{
    std::ostringstream out;
    CConsoleOutput output(out, true);
    const auto bar = [](int filled, const char* number)
    { return "\r[" + std::string(filled, '#') + std::string(40 - filled, '-') + "] " + number + "%"; };

    output.Progress(50);
    output.Question("Quit?");
    output.Progress(75);
    output.Line("Restarting...");
    output.Progress(100);
    output.AbandonQuestion();
    output.Close();

    // The first bar is ended by the newline that starts the question. Each released bar is ended
    // by whatever is written after it, and Close ends the last one.
    EXPECT_EQ(out.str(), bar(20, " 50") + "\nQuit? [y/N] \n" + bar(30, " 75") + "\nRestarting...\n" +
                             bar(40, "100") + "\n");
}

TEST(ConsoleOutputTest, ANoticeGoesToTheErrorStreamOnALineOfItsOwnEvenWhileAsking)
{
    std::ostringstream out;
    std::ostringstream errors;
    CConsoleOutput output(out, true, errors);

    output.Progress(100);
    output.Notice("held");
    output.Question("Quit?");
    output.Notice("again");

    EXPECT_EQ(errors.str(), "held\nagain\n");
    // The notices never reach the output stream; the open bar there is ended only by the
    // question's leading newline.
    EXPECT_EQ(out.str(), "\r[" + std::string(40, '#') + "] 100%\nQuit? [y/N] ");
}

TEST(ConsoleOutputTest, CloseWithoutABarWritesNothing)
{
    std::ostringstream out;
    CConsoleOutput output(out, true);

    output.Line("ERROR: No Frelk Solen 3 connected.");
    output.Close();

    // No bar is open, so Close adds nothing after the line's own newline.
    EXPECT_EQ(out.str(), "ERROR: No Frelk Solen 3 connected.\n");
}

TEST(ConsoleAnswerTest, OnlyYAndYesMeanYes)
{
    // Case does not matter and surrounding whitespace is ignored, but only the whole words y and
    // yes pass; "y y" and "yess" do not.
    for (const char* yes : {"y", "Y", "yes", "YES", " yes\t", "Yes"})
    {
        EXPECT_TRUE(IsYes(yes)) << yes;
    }
    for (const char* no : {"", "n", "no", "N", "ye", "yess", "y y", "ja", " "})
    {
        EXPECT_FALSE(IsYes(no)) << no;
    }
}

} // namespace

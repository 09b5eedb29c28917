// The real program with its console front-end, started as a child process without a display.
#include "tests/program/ConsoleTestSupport.h"
#include "tests/program/LogFolder.h"
#include "tests/program/ProgramProcess.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <regex>
#include <sstream>

namespace
{

using namespace std::chrono_literals;
using ProgramTest::CLogFolder;
using ProgramTest::Concat;
using ProgramTest::Lines;
using ProgramTest::RunProgram;
using ProgramTest::TextLines;
using ProgramTest::UnplugWarning;
using ProgramTest::UpdateQuestion;
using ProgramTest::UpdateSteps;

// Paths of the built program and of a build without its carried container, supplied by the build
// as macros.
const std::string Program = FRELK_PROGRAM;
const std::string ProgramWithoutContainer = FRELK_PROGRAM_WITHOUT_CONTAINER;

// The two lines that every console update run writes before any question or step.
const Lines Census = {ProgramTest::ConnectPrompt, ProgramTest::CurrentOs};

ProgramTest::CProgramRun RunLogged(const CLogFolder& folder, const std::vector<std::string>& args,
                                   const std::string& input = {})
{
    // The folder's variable points the child's state directory into the test folder, so the run's
    // log can be found there afterwards.
    ProgramTest::CProgramProcess process(Program, args, {folder.Variable()});
    process.Write(input);
    // Closing input after the scripted answers means a program that reads on sees end of input
    // instead of waiting forever.
    process.CloseInput();
    const int exitCode = process.Wait(60s);
    return {exitCode, process.Output(), process.Errors()};
}

TEST(ProgramConsoleTest, UpdatesTheEmulatedInstrumentAndExitsWithZero)
{
    const auto run = RunProgram(Program, {"--console", "--emulate=instant", "--yes"});

    EXPECT_EQ(run.ExitCode, 0) << run.Output << run.Errors;
    // TextLines drops the percentage lines, so only the census and the step texts are compared
    // here.
    EXPECT_EQ(TextLines(run.Output), Concat({Census, UpdateSteps}));
    // Output that is not a terminal gets a percentage line per tenth of the gauge, which only climbs.
    EXPECT_EQ(ProgramTest::GaugeValues(run.Output),
              (std::vector<int>{0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100}));
    // The emulator reports the plugged-in instrument on standard error, and nothing else goes
    // there on success.
    EXPECT_EQ(run.Errors, "Emulated Frelk Solen 3 plugged in (OS v0.98 build 500)\n");
}

// One emulated fault: the steps written before it strikes, and the error line the run must end
// with.
struct CFaultCase
{
    const char* Fault;
    Lines Reached;
    std::string LastLine;
};

class ProgramFaultTest : public testing::TestWithParam<CFaultCase>
{
};

TEST_P(ProgramFaultTest, ExitsWithOneAfterTheEnginesReport)
{
    const CFaultCase& c = GetParam();
    const auto run = RunProgram(
        Program, {"--console", "--emulate=instant", "--yes", std::string("--emulate-fault=") + c.Fault});

    EXPECT_EQ(run.ExitCode, 1) << run.Output << run.Errors;
    // The exit code must be 1, and the text lines must be exactly the census, the steps reached,
    // and one final error line.
    EXPECT_EQ(TextLines(run.Output), Concat({Census, c.Reached, {c.LastLine}}));
}

// The closing advice: Replug when the instrument is still attached, PlugBack when contact with it
// was lost.
const std::string Replug = " Unplug the Frelk Solen 3 and plug it in again to retry.";
const std::string PlugBack = " Plug the Frelk Solen 3 in again to retry.";
const Lines UpToReboot = {"Rebooting to update mode..."};
// Each list extends the one before it in the order of UpdateSteps; an unplug warning follows both
// the erase text and the send text.
const Lines UpToErase = Concat({UpToReboot, {"Freeing space for update...", UnplugWarning}});
const Lines UpToTransfer = Concat({UpToErase, {"Sending update...", UnplugWarning}});
const Lines UpToRestart = Concat({UpToTransfer, {"Restarting...", "Waiting for reboot to complete..."}});

// Each failure is told with what to do next: plug in again an instrument that has gone, unplug and
// plug in one that is still there. A failed write is named a write, a failed read a read.
const CFaultCase FaultCases[] = {
    {"unplug-during-transfer", UpToTransfer, "ERROR: Lost contact with instrument." + PlugBack},
    {"unplug-during-erase", UpToErase, "ERROR: Lost contact with instrument." + PlugBack},
    {"refuse-erase", UpToErase, "Erase sector 0 failed." + Replug},
    {"refuse-transfer-end", UpToTransfer, "ERROR: Instrument did not accept the received update." + Replug},
    {"stay-in-os", UpToReboot, "ERROR: Synth is still not in update mode after reboot." + Replug},
    {"old-version-after-restart", UpToRestart,
     "ERROR: Update seems to have failed. Frelk Solen 3 has version 98, build 500." + Replug},
    {"usb-write-error", UpToTransfer,
     "CITProtocol::OnError 20 (Bulk pipe write failed: Protocol error)." + Replug},
    {"usb-stall-bulk-out", UpToErase,
     "CITProtocol::OnError 20 (Bulk pipe write failed: Broken pipe)." + Replug},
    {"usb-write-never-completes", UpToTransfer,
     "CITProtocol::OnError 20 (Bulk pipe write failed: Connection timed out)." + Replug},
    {"usb-vanish-in-flight", UpToTransfer,
     "CITProtocol::OnError 20 (Bulk pipe write failed: No such device)." + PlugBack},
    {"usb-stall-bulk-in", UpToErase,
     "CITProtocol::OnError 19 (Bulk pipe read failed: Broken pipe)." + Replug},
    {"usb-read-keeps-failing", UpToTransfer,
     "CITProtocol::OnError 19 (Bulk pipe read failed: Input/output error)." + Replug},
};

// Each case is named after its fault with the hyphens removed, since GoogleTest parameter names
// allow only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Faults, ProgramFaultTest, testing::ValuesIn(FaultCases),
                         [](const testing::TestParamInfo<CFaultCase>& info)
                         { return ProgramTest::FaultTestName(info.param.Fault); });

class ProgramBadUsageTest : public testing::TestWithParam<std::vector<std::string>>
{
};

TEST_P(ProgramBadUsageTest, ExitsWithTwoAndSaysWhyOnStandardError)
{
    // Ten seconds is plenty for a run that should stop while parsing its arguments.
    const auto run = RunProgram(Program, GetParam(), {}, 10s);

    // Bad usage must exit with 2, write nothing on standard output, and put its reason between the
    // program's name and the help pointer.
    EXPECT_EQ(run.ExitCode, 2);
    EXPECT_EQ(run.Output, "");
    EXPECT_TRUE(run.Errors.starts_with("frelk-os-update: ")) << run.Errors;
    EXPECT_TRUE(run.Errors.ends_with("\nTry 'frelk-os-update --help' for more information.\n")) << run.Errors;
}

// Besides an unknown option, each vector combines or places options in a way the program refuses.
INSTANTIATE_TEST_SUITE_P(Lines, ProgramBadUsageTest,
                         testing::Values(std::vector<std::string>{"--bogus"},
                                         std::vector<std::string>{"--yes"},
                                         std::vector<std::string>{"--console", "now"},
                                         std::vector<std::string>{"--console", "--emulate=slow"},
                                         std::vector<std::string>{"--console", "--emulate-fault=stay-in-os"},
                                         std::vector<std::string>{"--emulate", "--emulate-fault=melt"}));

TEST(ProgramInformationTest, HelpAndVersionExitWithZeroWithoutStartingAnything)
{
    const auto help = RunProgram(Program, {"--help"}, {}, 10s);
    EXPECT_EQ(help.ExitCode, 0);
    EXPECT_TRUE(help.Output.starts_with("Usage: frelk-os-update [OPTION]...\n")) << help.Output;
    EXPECT_EQ(help.Errors, "");

    const auto version = RunProgram(Program, {"--version"}, {}, 10s);
    EXPECT_EQ(version.ExitCode, 0);
    // The build's version macro is joined into the expected text by string literal concatenation.
    EXPECT_EQ(version.Output, "frelk-os-update (Frelk Solen 3 OS Update) " FRELK_PROGRAM_VERSION
                              ", build b245\nCarries OS v1.00, build 534 for the Frelk Solen 3\n");
}

TEST(ProgramWithoutDisplayTest, TheWindowSaysThereIsNoDisplayAndPointsToTheConsole)
{
    // Without --console the window front-end is chosen, and because the child process has no
    // display it ends with 1 and points to the console.
    const auto run = RunProgram(Program, {"--emulate=instant"}, {}, 10s);

    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_EQ(run.Output, "");
    EXPECT_EQ(run.Errors,
              "frelk-os-update: there is no display for the window; --console works in the terminal\n");
}

struct CAnswerCase
{
    const char* Input;
    int ExitCode;
    std::string Echo;
};

class ProgramQuestionTest : public testing::TestWithParam<CAnswerCase>
{
};

TEST_P(ProgramQuestionTest, AsksBeforeUpdatingAndReadsTheAnswerFromStandardInput)
{
    const CAnswerCase& c = GetParam();
    // Without --yes the update question is asked, and the answer is read from the piped input.
    const auto run = RunProgram(Program, {"--console", "--emulate=instant"}, c.Input);

    EXPECT_EQ(run.ExitCode, c.ExitCode) << run.Output << run.Errors;
    const Lines asked = Concat({Census, {UpdateQuestion + c.Echo}});
    // The answer the program echoes ends the question's line; only a yes is followed by the update
    // steps.
    EXPECT_EQ(TextLines(run.Output), c.ExitCode == 0 ? Concat({asked, UpdateSteps}) : asked);
}

INSTANTIATE_TEST_SUITE_P(Answers, ProgramQuestionTest,
                         testing::Values(CAnswerCase{"y\n", 0, "y"}, CAnswerCase{"n\n", 1, "n"},
                                         CAnswerCase{"", 1, ""}));

TEST(ProgramWithoutContainerTest, SaysThereIsNoOsResourceAndExitsWithOne)
{
    const auto run =
        RunProgram(ProgramWithoutContainer, {"--console", "--emulate=instant", "--yes"}, {}, 20s);

    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_EQ(TextLines(run.Output), (Lines{"ERROR: Unable to find OS resource.",
                                            "ERROR: No OS resource! Please contact Frelk Keyboards."}));
}

TEST(ProgramInterruptTest, CtrlCWhileIdleQuitsWith130)
{
    ProgramTest::CProgramProcess program(Program, {"--console", "--emulate=instant"});
    // Waiting for the connect prompt makes sure the program is running and idle before the signal
    // arrives.
    ASSERT_TRUE(program.ReadUntil(Census[0] + "\n", 20s)) << program.Output();

    program.Signal(SIGINT);

    // 130 is 128 plus SIGINT's number 2, the usual shell code for an end by that signal.
    EXPECT_EQ(program.Wait(20s), 130);
    EXPECT_EQ(TextLines(program.Output()), Lines{Census[0]});
}

struct CInterruptCase
{
    const char* Answer;
    int ExitCode;
    std::string LastLine;
};

class ProgramInterruptDuringUpdateTest : public testing::TestWithParam<CInterruptCase>
{
};

// The realistic profile erases for well over a second: time to press Ctrl-C.
TEST_P(ProgramInterruptDuringUpdateTest, CtrlCAsksTheBusyQuestionFirst)
{
    // --yes skips the update question, so the only question in the output is the one Ctrl-C
    // raises.
    ProgramTest::CProgramProcess program(Program, {"--console", "--emulate=realistic", "--yes"});
    ASSERT_TRUE(program.ReadUntil("Freeing space for update...\n", 30s)) << program.Output();

    program.Signal(SIGINT);
    const std::string question = "Update is in progress. Are you sure you want to quit? [y/N] ";
    // Ctrl-C during an update asks whether to quit, instead of quitting at once.
    ASSERT_TRUE(program.ReadUntil(question, 10s)) << program.Output();
    program.Write(std::string(GetParam().Answer) + "\n");

    EXPECT_EQ(program.Wait(60s), GetParam().ExitCode);
    const Lines lines = TextLines(program.Output());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), GetParam().LastLine);
    // The answer must appear echoed after the question on the same line.
    EXPECT_NE(std::find(lines.begin(), lines.end(), question + GetParam().Answer), lines.end())
        << program.Output();
}

INSTANTIATE_TEST_SUITE_P(Answers, ProgramInterruptDuringUpdateTest,
                         testing::Values(CInterruptCase{"n", 0, "Update completed successfully."},
                                         CInterruptCase{
                                             "y", 130,
                                             "ERROR: The update was stopped halfway: the Frelk Solen 3 "
                                             "has no working OS now and stays in update mode. Run "
                                             "frelk-os-update again to complete the update."}));

// Nobody answers the quit question and the update ends under it: what was held back comes after
// the question in the order it happened, and the output ends with the outcome's line.
TEST(ProgramInterruptTest, AnUpdateThatEndsUnderTheQuitQuestionWritesEverythingInOrder)
{
    ProgramTest::CProgramProcess program(Program, {"--console", "--emulate=realistic", "--yes"});
    // The interrupt comes while the update is sending, so the update goes on under the unanswered
    // question.
    ASSERT_TRUE(program.ReadUntil("Sending update...\n", 30s)) << program.Output();

    program.Signal(SIGINT);
    const std::string question = "Update is in progress. Are you sure you want to quit? [y/N] ";
    ASSERT_TRUE(program.ReadUntil(question, 10s)) << program.Output();

    // No answer is ever written, so the update reaches its own end and exits with 0 while the
    // question is still open.
    EXPECT_EQ(program.Wait(60s), 0) << program.Output();
    const std::string& output = program.Output();
    EXPECT_TRUE(output.ends_with("\nUpdate completed successfully.\n")) << output;
    // An uninterrupted instant run gives the reference sequence of gauge values to compare
    // against.
    const auto unasked = RunProgram(Program, {"--console", "--emulate=instant", "--yes"});
    EXPECT_EQ(ProgramTest::GaugeValues(output), ProgramTest::GaugeValues(unasked.Output))
        << "every gauge value, in the order it came";
    const Lines lines = TextLines(output);
    // The question stands alone on its line because abandoning it writes a bare newline; the text
    // lines after it are the ones held while it waited.
    const auto asked = std::find(lines.begin(), lines.end(), question);
    ASSERT_NE(asked, lines.end()) << output;
    EXPECT_EQ(Lines(asked + 1, lines.end()), (Lines{"Restarting...", "Waiting for reboot to complete...",
                                                    "Update completed successfully."}));
}

TEST(ProgramInUseTest, AssumingYesAnInstrumentInUseEndsWithOne)
{
    // The emulated instrument is held by another application; with --yes the program gives up
    // instead of waiting for it.
    const auto run = RunProgram(
        Program, {"--console", "--emulate=instant", "--yes", "--emulate-fault=held-by-other-application"}, {},
        30s);

    EXPECT_EQ(run.ExitCode, 1) << run.Output << run.Errors;
    const Lines lines = TextLines(run.Output);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), Census[0]);
    EXPECT_EQ(lines.back(),
              "ERROR: The Frelk Solen 3 is in use by another application. Close that application, "
              "then run frelk-os-update again.");
}

// Asked interactively, the program says what to do and waits for the user, who may quit.
TEST(ProgramInUseTest, InteractivelyItSaysWhatToDoAndWaits)
{
    ProgramTest::CProgramProcess program(
        Program, {"--console", "--emulate=instant", "--emulate-fault=held-by-other-application"});
    const std::string advice =
        "Close the other application, then unplug the Frelk Solen 3 and plug it in again; "
        "or press Ctrl-C to quit.\n";
    // Without --yes, the program prints this advice and keeps waiting instead of exiting.
    ASSERT_TRUE(program.ReadUntil(advice, 30s)) << program.Output();

    program.Signal(SIGINT);

    EXPECT_EQ(program.Wait(20s), 130);
    // Nothing is written between the advice and the exit caused by the interrupt.
    EXPECT_TRUE(program.Output().ends_with(advice)) << program.Output();
}

TEST(ProgramListTest, PrintsTheInstrumentsVersionsAndExitsWithZero)
{
    // --list works without --console and prints one line per instrument.
    const auto run = RunProgram(Program, {"--emulate=instant", "--list"}, {}, 20s);
    EXPECT_EQ(run.ExitCode, 0) << run.Errors;
    EXPECT_EQ(run.Output, "Frelk Solen 3 OS (HW 3):  Boot v1.10 b40,  Update v1.02 b77,  OS v0.98 b500,  TP "
                          "v1.12 b31\n");
}

// Each engine's logged changes form one unbroken chain (a change that is not logged breaks it),
// from its first state through the update to its last.
TEST(ProgramLogTest, EveryEngineStateChangeOfAnUpdateIsInTheLog)
{
    const CLogFolder folder;
    const auto run = RunLogged(folder, {"--console", "--emulate=instant", "--yes"});
    ASSERT_EQ(run.ExitCode, 0) << run.Output << run.Errors;

    const std::string log = folder.Text();
    // The groups capture the engine's name and the states before and after each change.
    const std::regex change("(update engine|image transfer): state (\\w+) -> (\\w+)");
    std::map<std::string, std::vector<std::string>> chains;
    for (auto it = std::sregex_iterator(log.begin(), log.end(), change); it != std::sregex_iterator(); ++it)
    {
        // Changes are chained per engine, because lines from the two engines may interleave.
        std::vector<std::string>& chain = chains[(*it)[1]];
        if (chain.empty())
        {
            chain.push_back((*it)[2]);
        }
        // Each change must start where the previous change of the same engine ended; the first
        // change seeds its chain with its own starting state so that it passes.
        EXPECT_EQ(chain.back(), (*it)[2]) << "a change of the " << (*it)[1] << " was not logged";
        EXPECT_NE((*it)[2], (*it)[3]) << "a state that stayed was logged as a change";
        chain.push_back((*it)[3]);
    }
    const std::vector<std::string>& update = chains["update engine"];
    ASSERT_GE(update.size(), 3u) << log;
    EXPECT_EQ(update[0], "Idle");
    EXPECT_EQ(update[1], "CensusOs");
    EXPECT_NE(std::find(update.begin(), update.end(), "Transferring"), update.end());
    // The update engine goes from Idle to CensusOs first, passes Transferring, and ends Idle
    // again.
    EXPECT_EQ(update.back(), "Idle");
    const std::vector<std::string>& transfer = chains["image transfer"];
    ASSERT_GE(transfer.size(), 3u) << log;
    EXPECT_EQ(transfer.front(), "Created");
    EXPECT_NE(std::find(transfer.begin(), transfer.end(), "WaitXfrData"), transfer.end());
    EXPECT_EQ(transfer.back(), "Done");
}

struct CHintCase
{
    std::vector<std::string> Args;
    std::string Input;
    int ExitCode;
    // Whether standard error must end with the line naming the log.
    bool NamesTheLog;
};

class ProgramLogHintTest : public testing::TestWithParam<CHintCase>
{
};

// Only an end after a failure (with or without "ERROR: ") names the log, as the last line on standard error;
// the failure text itself is unchanged on standard output.
TEST_P(ProgramLogHintTest, AFailureEndsByNamingTheLogOnStandardError)
{
    const CHintCase& c = GetParam();
    const CLogFolder folder;
    const auto run = RunLogged(folder, c.Args, c.Input);

    EXPECT_EQ(run.ExitCode, c.ExitCode) << run.Output << run.Errors;
    const std::string hint = folder.Hint() + "\n";
    // Hint names the newest log file in the folder, which is this run's, since only one run used
    // the folder.
    EXPECT_EQ(run.Errors.ends_with(hint), c.NamesTheLog) << run.Errors;
    // The log is never named on standard output, whatever the outcome.
    EXPECT_EQ(run.Output.find("Details are in the log"), std::string::npos) << run.Output;
}

INSTANTIATE_TEST_SUITE_P(
    Ends, ProgramLogHintTest,
    testing::Values(
        CHintCase{{"--console", "--emulate=instant", "--yes", "--emulate-fault=refuse-erase"}, "", 1, true},
        CHintCase{{"--console", "--emulate=instant"}, "n\n", 1, false},
        CHintCase{{"--console", "--emulate=instant", "--yes"}, "", 0, false}));

// The emulated instrument plugs in a second after start: a shorter wait finds none.
TEST(ProgramListTest, FindingNoInstrumentWithinTheWaitExitsWithOne)
{
    // The wait given here is shorter than the emulated instrument's delay before it plugs in, so
    // none is found.
    const auto run = RunProgram(Program, {"--emulate=instant", "--list", "--list-wait=100"}, {}, 20s);
    EXPECT_EQ(run.ExitCode, 1) << run.Errors;
    EXPECT_EQ(run.Output, "No Frelk Solen 3 found. Connect it to the USB port and try again.\n");
}

// Without a valid container the engine reads no instrument: the listing says why at once.
TEST(ProgramListTest, AnEngineErrorEndsTheListingWithOneAndTheErrorOnStandardError)
{
    const auto run = RunProgram(ProgramWithoutContainer, {"--emulate=instant", "--list"}, {}, 20s);
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_EQ(run.Output, "");
    // The error is searched for anywhere in standard error, which may hold other lines as well.
    EXPECT_NE(run.Errors.find("ERROR: Unable to find OS resource.\n"), std::string::npos) << run.Errors;
}

} // namespace

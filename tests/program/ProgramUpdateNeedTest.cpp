// The real program on an emulated instrument that starts on the OS given with --emulate-os: one
// that already runs the carried OS or a newer one is said to, and is updated only when the user
// asks for it (the answer y, or --force with --yes); told only --yes, the program changes nothing
// and ends with status 4.
#include "tests/program/ConsoleTestSupport.h"
#include "tests/program/ProgramProcess.h"

#include <gtest/gtest.h>

namespace
{

using namespace std::chrono_literals;
using ProgramTest::Concat;
using ProgramTest::Lines;

// The program's path comes from the FRELK_PROGRAM macro.
const std::string Program = FRELK_PROGRAM;

// The text shown when the emulated OS is exactly the carried v1.00 build 534: followed by
// NotChanged with --yes, by the "all the same" notice with --force, and alone before a question.
const std::string SameOs =
    "The Frelk Solen 3 already runs OS v1.00 (build 534), the OS this program carries.";
// The leading space is there because this text is appended to a sentence.
const std::string NotChanged = " Nothing was changed (--force updates it all the same).";
// The question asked on the carried OS without --yes; the expected line is this question followed
// by the answer given on standard input.
const std::string AllTheSameQuestion =
    "Update the Frelk Solen 3 to v1.00 all the same? Do not unplug it until the update is complete. [y/N] ";

// For example "1.00" gives "Emulated Frelk Solen 3 plugged in (1.00)\n"; each case passes the full
// text, such as "OS v1.00 build 534".
std::string PluggedIn(const std::string& os)
{
    return "Emulated Frelk Solen 3 plugged in (" + os + ")\n";
}

// The two lines every case begins with; the version text is given as shown, such as "v0.99, build
// 12" for an older OS.
Lines Census(const std::string& version)
{
    return {ProgramTest::ConnectPrompt, "Your current OS is " + version + "."};
}

struct CNeedRunCase
{
    const char* Name;
    // Added after --console and --emulate=instant; Input is written to standard input, which is
    // then closed.
    std::vector<std::string> Args;
    std::string Input;
    int ExitCode;
    std::string PluggedIn;
    Lines Output;
};

class ProgramUpdateNeedTest : public testing::TestWithParam<CNeedRunCase>
{
};

TEST_P(ProgramUpdateNeedTest, UpdatesOnlyWhatNeedsItOrWhatTheUserAsksFor)
{
    const CNeedRunCase& c = GetParam();
    std::vector<std::string> args{"--console", "--emulate=instant"};
    args.insert(args.end(), c.Args.begin(), c.Args.end());

    const auto run = ProgramTest::RunProgram(Program, args, c.Input);

    EXPECT_EQ(run.ExitCode, c.ExitCode) << run.Output << run.Errors;
    EXPECT_EQ(ProgramTest::TextLines(run.Output), c.Output);
    // Standard error must be exactly the plug-in line, so any other message fails the case.
    EXPECT_EQ(run.Errors, c.PluggedIn) << "nothing else on standard error, no pointer to the log either";
}

// --yes alone ends with status 4 on the same OS or a newer version or build, and with 0 after
// updating an older one (1.00/533 or 0.99/12); the answer n ends with 1. "1.02" as a separate
// argument checks that form of --emulate-os. --force without --yes asks the ordinary update
// question instead of the "all the same" one.
const CNeedRunCase NeedRunCases[] = {
    {"YesOnTheCarriedOs",
     {"--yes", "--emulate-os=1.00"},
     "",
     4,
     PluggedIn("OS v1.00 build 534"),
     Concat({Census("v1.00"), {SameOs + NotChanged}})},
    {"YesOnANewerVersion",
     {"--yes", "--emulate-os", "1.02"},
     "",
     4,
     PluggedIn("OS v1.02 build 500"),
     Concat({Census("v1.02"),
             {"The Frelk Solen 3 already runs OS v1.02 (build 500), newer than the OS v1.00 (build 534) that "
              "this program carries." +
              NotChanged}})},
    {"YesOnANewerBuild",
     {"--yes", "--emulate-os=1.00/600"},
     "",
     4,
     PluggedIn("OS v1.00 build 600"),
     Concat({Census("v1.00"),
             {"The Frelk Solen 3 already runs OS v1.00 (build 600), newer than the OS v1.00 (build 534) that "
              "this program carries." +
              NotChanged}})},
    {"YesOnAnOlderBuildOfTheCarriedVersion",
     {"--yes", "--emulate-os=1.00/533"},
     "",
     0,
     PluggedIn("OS v1.00 build 533"),
     Concat({Census("v1.00"), ProgramTest::UpdateSteps})},
    {"YesOnAnOlderVersion",
     {"--yes", "--emulate-os=0.99/12"},
     "",
     0,
     PluggedIn("OS v0.99 build 12"),
     Concat({Census("v0.99, build 12"), ProgramTest::UpdateSteps})},
    {"ForcedOnTheCarriedOs",
     {"--yes", "--force", "--emulate-os=1.00"},
     "",
     0,
     PluggedIn("OS v1.00 build 534"),
     Concat({Census("v1.00"),
             {SameOs + " It is updated all the same, as --force asks."},
             ProgramTest::UpdateSteps})},
    {"AskedOnTheCarriedOsAnsweredNo",
     {"--emulate-os=1.00"},
     "n\n",
     1,
     PluggedIn("OS v1.00 build 534"),
     Concat({Census("v1.00"), {SameOs, AllTheSameQuestion + "n"}})},
    {"AskedOnTheCarriedOsAnsweredYes",
     {"--emulate-os=1.00"},
     "y\n",
     0,
     PluggedIn("OS v1.00 build 534"),
     Concat({Census("v1.00"), {SameOs, AllTheSameQuestion + "y"}, ProgramTest::UpdateSteps})},
    {"AskedWithForceOnTheCarriedOs",
     {"--force", "--emulate-os=1.00"},
     "n\n",
     1,
     PluggedIn("OS v1.00 build 534"),
     Concat({Census("v1.00"), {SameOs, ProgramTest::UpdateQuestion + "n"}})},
};

// Each instance takes its test name from the case's Name field.
INSTANTIATE_TEST_SUITE_P(Runs, ProgramUpdateNeedTest, testing::ValuesIn(NeedRunCases),
                         [](const auto& info) { return std::string(info.param.Name); });

} // namespace

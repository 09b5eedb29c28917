// The real program when the system runs short at any time, not only at start: too few threads
// (ulimit -u, at each point of a run in turn), descriptors taken by what it inherited. Whatever
// gives out first, the program ends with the documented status-1 line (naming the log when there
// is one), never with a crash.
#include "tests/program/LogFolder.h"
#include "tests/program/ProgramProcess.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <regex>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

using namespace std::chrono_literals;

const std::string Program = FRELK_PROGRAM;

// The last lines on standard error of a run that could not go on: the documented line, then the
// log's line when there is a log.
const std::regex
    CannotGoOn("(^|\n)frelk-os-update: ERROR: (Not enough memory|The program cannot go on( \\(.+\\))?)"
               "\\. Close other programs or raise the limits \\(ulimit -a\\) and start it again\\.\n"
               "(Details are in the log [^\n]+\n)?$");

// A process limit counts every process of the user, so the threads' case runs under a user id of
// its own that nothing else on the machine uses; only root can take one.
constexpr uid_t LimitedUser = 54321;

ProgramTest::CProgramRun RunScripted(const std::string& script, const std::vector<std::string>& args,
                                     const std::vector<std::string>& environment)
{
    std::vector<std::string> bashArgs{"-c", script, Program};
    bashArgs.insert(bashArgs.end(), args.begin(), args.end());
    ProgramTest::CProgramProcess process("/bin/bash", bashArgs, environment);
    process.CloseInput();
    const int exitCode = process.Wait(60s);
    EXPECT_FALSE(process.EndedBySignal()) << process.Errors();
    return {exitCode, process.Output(), process.Errors()};
}

class ProgramThreadLimitTest : public testing::TestWithParam<int>
{
};

// Each limit lets the program make a few threads more than the one before, so that making one
// fails at another point of the run: the toolkit's start, the USB manager, the line reader, GLib's
// worker when the update takes the sleep inhibitor, ...
TEST_P(ProgramThreadLimitTest, RunningOutOfThreadsEndsWithTheStatusOneLine)
{
    if (::geteuid() != 0)
    {
        GTEST_SKIP() << "needs root, to run under a user id of its own";
    }
    const ProgramTest::CLogFolder folder;
    ::chmod(folder.LogDirectory().parent_path().c_str(), 0777);
    // bash, setpriv's exec and the program itself are the user's processes; the rest are threads.
    const std::string script = "exec setpriv --reuid=" + std::to_string(LimitedUser) +
                               " --regid=" + std::to_string(LimitedUser) +
                               " --clear-groups bash -c 'ulimit -u " + std::to_string(GetParam()) +
                               " && exec \"$0\" \"$@\"' \"$0\" \"$@\"";
    const auto run = RunScripted(script, {"--console", "--emulate=instant", "--yes"}, {folder.Variable()});

    // The fewest threads are too few for any run.
    if (run.ExitCode == 0 && GetParam() > 3)
    {
        EXPECT_THAT(run.Output, testing::EndsWith("Update completed successfully.\n"));
        return;
    }
    EXPECT_EQ(run.ExitCode, 1) << run.Errors;
    EXPECT_TRUE(std::regex_search(run.Errors, CannotGoOn)) << run.Errors;
}

INSTANTIATE_TEST_SUITE_P(Limits, ProgramThreadLimitTest, testing::Range(2, 10));

class ProgramInheritedDescriptorsTest : public testing::TestWithParam<int>
{
};

// Descriptors the program inherits take from the limit of 64: with too few left it says so at
// start instead of failing later (the toolkit crashed once it could not make its event loop's
// pipe).
TEST_P(ProgramInheritedDescriptorsTest, TooFewFreeDescriptorsEndAtStartWithALine)
{
    const ProgramTest::CLogFolder folder;
    const std::string script = "ulimit -n 64 && for fd in $(seq 3 " + std::to_string(GetParam()) +
                               "); do eval \"exec $fd</dev/null\"; done; exec \"$0\" \"$@\"";
    const auto run = RunScripted(script, {"--console", "--emulate=instant", "--yes"}, {folder.Variable()});

    EXPECT_EQ(run.ExitCode, 1) << run.Output << run.Errors;
    EXPECT_TRUE(std::regex_match(
        run.Errors, std::regex("frelk-os-update: ERROR: The program may open only \\d+ more file "
                               "descriptors \\(\\d+ are open already\\); it needs 32\\. Close those it "
                               "inherits or raise the limit \\(ulimit -n \\d+\\) and start it again\\.\n")))
        << run.Errors;
}

INSTANTIATE_TEST_SUITE_P(Inherited, ProgramInheritedDescriptorsTest, testing::Values(40, 56, 62));

} // namespace

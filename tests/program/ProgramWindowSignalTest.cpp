// The real program with its window (on the test's display): outside an update a request to end
// closes it cleanly, with the signal's status and without being killed by it.
#include "tests/program/ProgramProcess.h"

#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>

namespace
{

using namespace std::chrono_literals;

struct CWindowSignalCase
{
    int Signal;
    int ExitCode;
};

class ProgramWindowSignalTest : public testing::TestWithParam<CWindowSignalCase>
{
};

TEST_P(ProgramWindowSignalTest, OutsideAnUpdateTheWindowEndsWithTheSignalsStatus)
{
    const char* display = std::getenv("DISPLAY");
    ASSERT_NE(display, nullptr) << "runs under Xvfb";
    ProgramTest::CProgramProcess program(FRELK_PROGRAM, {"--emulate=instant"},
                                         {std::string("DISPLAY=") + display});
    ASSERT_TRUE(program.ReadErrorsUntil("Emulated Frelk Solen 3 plugged in", 30s)) << program.Errors();

    program.Signal(GetParam().Signal);

    EXPECT_EQ(program.Wait(20s), GetParam().ExitCode) << program.Errors();
    EXPECT_FALSE(program.EndedBySignal());
}

INSTANTIATE_TEST_SUITE_P(Signals, ProgramWindowSignalTest,
                         testing::Values(CWindowSignalCase{SIGHUP, 129}, CWindowSignalCase{SIGTERM, 143},
                                         CWindowSignalCase{SIGINT, 130}));

} // namespace

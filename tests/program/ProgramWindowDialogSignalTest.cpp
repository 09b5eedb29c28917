// The real program with a message box or a question open over its window (on the test's display):
// a request to end the program closes the box and ends the program with the signal's status,
// instead of waiting until somebody answers. The udev rule question comes only on real USB where
// the rule is not installed.
#include "tests/app/SilentBus.h"
#include "tests/program/LogFolder.h"
#include "tests/program/ProgramProcess.h"
#include "tests/program/ShownDialogs.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>

namespace
{

using namespace std::chrono_literals;

bool WaitForDialog(const char* display, const ProgramTest::CProgramProcess& program)
{
    ProgramTest::CShownDialogs shown(display);
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!shown.HasDialogOf(program.Pid()))
    {
        if (std::chrono::steady_clock::now() > deadline)
        {
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

bool UdevRuleInstalled()
{
    for (const char* folder : {"/etc/udev/rules.d", "/usr/lib/udev/rules.d", "/lib/udev/rules.d"})
    {
        if (std::filesystem::exists(std::filesystem::path(folder) / "70-frelk-solen.rules"))
        {
            return true;
        }
    }
    return false;
}

struct CDialogCase
{
    const char* Name;
    std::vector<std::string> Args;
    int Signal;
    int ExitCode;
};

class ProgramWindowDialogSignalTest : public testing::TestWithParam<CDialogCase>
{
};

TEST_P(ProgramWindowDialogSignalTest, ARequestToEndClosesTheOpenBoxAndEndsWithTheSignalsStatus)
{
    const char* display = std::getenv("DISPLAY");
    ASSERT_NE(display, nullptr) << "runs under Xvfb";
    const bool realUsb = GetParam().Args.empty();
    if (realUsb && UdevRuleInstalled())
    {
        GTEST_SKIP() << "the udev rule is installed here, so the program does not ask";
    }
    const ProgramTest::CLogFolder folder;
    CSilentBus bus;
    ProgramTest::CProgramProcess program(
        FRELK_PROGRAM, GetParam().Args,
        {std::string("DISPLAY=") + display, folder.Variable(), "DBUS_SYSTEM_BUS_ADDRESS=" + bus.Address()});
    ASSERT_TRUE(WaitForDialog(display, program)) << "no box or question appeared";

    program.Signal(GetParam().Signal);

    EXPECT_EQ(program.Wait(20s), GetParam().ExitCode) << program.Errors();
    EXPECT_FALSE(program.EndedBySignal());
}

const std::vector<std::string> InUse = {"--emulate=instant", "--emulate-fault=held-by-other-application"};

INSTANTIATE_TEST_SUITE_P(Boxes, ProgramWindowDialogSignalTest,
                         testing::Values(CDialogCase{"InUseBoxSIGTERM", InUse, SIGTERM, 143},
                                         CDialogCase{"InUseBoxSIGHUP", InUse, SIGHUP, 129},
                                         CDialogCase{"InUseBoxSIGINT", InUse, SIGINT, 130},
                                         CDialogCase{"UdevRuleQuestionSIGTERM", {}, SIGTERM, 143},
                                         CDialogCase{"UdevRuleQuestionSIGHUP", {}, SIGHUP, 129}),
                         [](const auto& info) { return std::string(info.param.Name); });

} // namespace

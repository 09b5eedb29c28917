// The real program where it used to wait without end: a system bus or a logind that takes calls and
// never answers, a request to end it while it lists or asks the udev rule question, and a console
// run with no instrument to update. Each case ends, with its documented status and text.
// The runs on real USB find no instrument here; the udev rule question comes only where the rule
// is not installed.
#include "tests/app/FakeLogind.h"
#include "tests/app/SilentBus.h"
#include "tests/program/ConsoleTestSupport.h"
#include "tests/program/LogFolder.h"
#include "tests/program/ProgramProcess.h"

#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>

namespace
{

using namespace std::chrono_literals;

const std::string Program = FRELK_PROGRAM;
const std::string UdevQuestion = "Do you want to start the installation now? [y/N] ";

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

struct CSignalCase
{
    const char* Name;
    int Signal;
    int ExitCode;
};

const CSignalCase SignalCases[] = {
    {"SIGINT", SIGINT, 130}, {"SIGTERM", SIGTERM, 143}, {"SIGHUP", SIGHUP, 129}};

std::string SignalCaseName(const testing::TestParamInfo<CSignalCase>& info)
{
    return info.param.Name;
}

// --- Listing: a request to end it ends it at once, also over a bus that never answers.

class ProgramListSignalTest : public testing::TestWithParam<CSignalCase>
{
};

TEST_P(ProgramListSignalTest, EndsAtOnceWithTheSignalsStatus)
{
    const ProgramTest::CLogFolder folder;
    CSilentBus bus;
    ProgramTest::CProgramProcess program(Program, {"--list", "--list-wait=2000000", "--verbose"},
                                         {folder.Variable(), "DBUS_SYSTEM_BUS_ADDRESS=" + bus.Address()});
    ASSERT_TRUE(program.ReadErrorsUntil("frelk-os-update", 30s)) << program.Errors();

    program.Signal(GetParam().Signal);

    EXPECT_EQ(program.Wait(20s), GetParam().ExitCode) << program.Errors();
    EXPECT_FALSE(program.EndedBySignal());
    EXPECT_EQ(program.Output(), "");
}

INSTANTIATE_TEST_SUITE_P(Signals, ProgramListSignalTest, testing::ValuesIn(SignalCases), SignalCaseName);

// The sleep watcher's connection to a silent bus is given up and its thread ends at once.
TEST(ProgramListSilentBusTest, ANeverAnsweringBusDoesNotKeepTheListingFromEnding)
{
    const ProgramTest::CLogFolder folder;
    CSilentBus bus;
    ProgramTest::CProgramProcess program(Program, {"--list", "--list-wait=200"},
                                         {folder.Variable(), "DBUS_SYSTEM_BUS_ADDRESS=" + bus.Address()});
    program.CloseInput();

    EXPECT_EQ(program.Wait(30s), 1) << program.Errors();
    EXPECT_EQ(program.Output(), "No Frelk Solen 3 found. Connect it to the USB port and try again.\n");
    EXPECT_EQ(bus.Connections(), 1);
}

// --- The console's wait for an instrument ends.

class ProgramInstrumentWaitTest : public testing::TestWithParam<bool>
{
};

TEST_P(ProgramInstrumentWaitTest, NoInstrumentEndsTheRunAfterTheWaitWithATextAndStatusOne)
{
    const ProgramTest::CLogFolder folder;
    std::vector<std::string> args{"--console", "--wait=1"};
    if (GetParam())
    {
        args.push_back("--yes");
    }
    ProgramTest::CProgramProcess program(
        Program, args, {folder.Variable(), "DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent"});
    program.CloseInput();

    EXPECT_EQ(program.Wait(30s), 1) << program.Output() << program.Errors();
    const std::vector<std::string> lines = ProgramTest::TextLines(program.Output());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(),
              "ERROR: No Frelk Solen 3 was found within 1 second. Connect it to the USB port and "
              "switch it on, then run frelk-os-update again (--wait=SECONDS waits longer).");
    EXPECT_EQ(program.Errors(), folder.Hint() + "\n");
}

INSTANTIATE_TEST_SUITE_P(Answers, ProgramInstrumentWaitTest, testing::Bool(),
                         [](const auto& info) { return info.param ? "AssumeYes" : "Asking"; });

// The longest wait is longer than the toolkit's timer holds: it does not end at once.
TEST(ProgramInstrumentWaitLongestTest, TheLongestWaitGoesOnUntilTheProgramIsAskedToEnd)
{
    const ProgramTest::CLogFolder folder;
    ProgramTest::CProgramProcess program(
        Program, {"--console", "--yes", "--wait=86400"},
        {folder.Variable(), "DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent"});
    program.CloseInput();
    ASSERT_TRUE(program.ReadUntil("Please connect your Frelk Solen 3 to the USB port.\n", 30s))
        << program.Output();

    EXPECT_FALSE(program.ReadUntil("ERROR: ", 1500ms)) << program.Output();
    program.Signal(SIGTERM);
    EXPECT_EQ(program.Wait(20s), 143) << program.Output() << program.Errors();
}

// An instrument held by another application all along is named as the reason.
TEST(ProgramInstrumentWaitInUseTest, AnInstrumentInUseAllAlongIsNamedAtTheEnd)
{
    const ProgramTest::CLogFolder folder;
    ProgramTest::CProgramProcess program(
        Program, {"--console", "--wait=2", "--emulate=instant", "--emulate-fault=held-by-other-application"},
        {folder.Variable()});

    EXPECT_EQ(program.Wait(30s), 1) << program.Output() << program.Errors();
    const std::vector<std::string> lines = ProgramTest::TextLines(program.Output());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(),
              "ERROR: The Frelk Solen 3 is in use by another application. Close that application, "
              "then run frelk-os-update again.");
}

// --- The udev rule question on the terminal: a request to end the program ends it at once.

class ProgramUdevQuestionSignalTest : public testing::TestWithParam<CSignalCase>
{
};

TEST_P(ProgramUdevQuestionSignalTest, EndsTheQuestionAndTheProgramWithTheSignalsStatus)
{
    if (UdevRuleInstalled())
    {
        GTEST_SKIP() << "the udev rule is installed here, so the program does not ask";
    }
    const ProgramTest::CLogFolder folder;
    CSilentBus bus;
    ProgramTest::CProgramProcess program(Program, {"--console"},
                                         {folder.Variable(), "DBUS_SYSTEM_BUS_ADDRESS=" + bus.Address()});
    ASSERT_TRUE(program.ReadUntil(UdevQuestion, 30s)) << program.Output() << program.Errors();

    program.Signal(GetParam().Signal);

    EXPECT_EQ(program.Wait(20s), GetParam().ExitCode) << program.Output() << program.Errors();
    EXPECT_FALSE(program.EndedBySignal());
}

INSTANTIATE_TEST_SUITE_P(Signals, ProgramUdevQuestionSignalTest, testing::ValuesIn(SignalCases),
                         SignalCaseName);

// --- A logind that takes the call for the update's lock and never answers.

TEST(ProgramSilentLogindTest, IsToldOnceAndTheUpdateGoesOnWithoutTheLock)
{
    CFakeLogind logind(CFakeLogind::EAnswers::Never);
    ProgramTest::CProgramProcess program(Program, {"--console", "--emulate=realistic", "--yes"},
                                         {"DBUS_SYSTEM_BUS_ADDRESS=" + logind.BusAddress()});
    program.CloseInput();

    EXPECT_EQ(program.Wait(90s), 0) << program.Output() << program.Errors();
    EXPECT_EQ(ProgramTest::TextLines(program.Output()),
              ProgramTest::Concat(
                  {{ProgramTest::ConnectPrompt, ProgramTest::CurrentOs}, ProgramTest::UpdateSteps}));
    EXPECT_EQ(ProgramTest::Count(program.Errors(),
                                 "frelk-os-update: logind does not answer: the computer is not kept from "
                                 "sleeping or shutting down during the update. Keep it awake and powered "
                                 "until the update ends.\n"),
              1u)
        << program.Errors();
    EXPECT_EQ(logind.Calls().size(), 1u);
}

} // namespace

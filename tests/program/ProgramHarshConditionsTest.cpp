// The real program where the world around it misbehaves: signals at each phase of an update,
// a reader that goes away, an endless input, closed standard streams, scarce descriptors and
// memory, a display that is not there and a system bus that never answers. An update that has
// begun must end, or the program must say where it stopped; nothing may kill it.
#include "tests/app/FakeLogind.h"
#include "tests/app/SilentBus.h"
#include "tests/program/ConsoleTestSupport.h"
#include "tests/program/LogFolder.h"
#include "tests/program/ProgramProcess.h"

#include <csignal>
#include <cstddef>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace
{

// A sanitizer maps terabytes of shadow memory at start, so a program built with one cannot start
// under an address-space limit at all: those cases only mean something in a plain build.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool AddressSpaceIsShadowed = true;
#else
constexpr bool AddressSpaceIsShadowed = false;
#endif
#else
constexpr bool AddressSpaceIsShadowed = false;
#endif

bool LimitsAddressSpace(const std::string& script)
{
    return script.find("ulimit") != std::string::npos && script.find(" -v ") != std::string::npos;
}

using namespace std::chrono_literals;
using ProgramTest::Concat;
using ProgramTest::Lines;
using ProgramTest::TextLines;

const std::string Program = FRELK_PROGRAM;
const std::string Completed = "Update completed successfully.";
const std::string RunAgain = " Run frelk-os-update again to complete the update.";
const std::string StoppedPreparing =
    "ERROR: The update was stopped before anything was erased: the Frelk Solen 3 still has its OS but may "
    "stay in update mode until it is switched off and on." +
    RunAgain;
const std::string StoppedHalfway = "ERROR: The update was stopped halfway: the Frelk Solen 3 has no working "
                                   "OS now and stays in update mode." +
                                   RunAgain;
const std::string StoppedRestarting = "ERROR: The update was stopped while the Frelk Solen 3 restarts: the "
                                      "new OS was sent but not yet checked." +
                                      RunAgain;

std::string HoldNotice(const std::string& signalName)
{
    return "frelk-os-update: " + signalName +
           " received: the update is finishing first, then the program ends (stopping halfway could leave "
           "the Frelk Solen 3 without a working OS).\n";
}

// The program started by bash, so that the script can set limits, close streams or build a pipe
// around it: the script names the program "$0" and its arguments "$@".
ProgramTest::CProgramRun RunScripted(const std::string& script, const std::vector<std::string>& args,
                                     std::chrono::milliseconds limit = 60s)
{
    std::vector<std::string> bashArgs{"-c", script, Program};
    bashArgs.insert(bashArgs.end(), args.begin(), args.end());
    return ProgramTest::RunProgram("/bin/bash", bashArgs, {}, limit);
}

// --- Signals during an update on the realistic profile, which lasts long enough to aim at a phase.

struct CSignalCase
{
    const char* Name;
    std::string Phase;
    std::vector<int> Signals;
    int ExitCode;
    // The last text line: the outcome, or where the update stopped.
    std::string LastLine;
};

class ProgramSignalDuringUpdateTest : public testing::TestWithParam<CSignalCase>
{
};

TEST_P(ProgramSignalDuringUpdateTest, TheFirstRequestToEndWaitsForTheUpdateAndSigtermAgainStopsIt)
{
    const CSignalCase& c = GetParam();
    ProgramTest::CProgramProcess program(Program, {"--console", "--emulate=realistic", "--yes"});
    ASSERT_TRUE(program.ReadUntil(c.Phase + "\n", 30s)) << program.Output();

    for (int signal : c.Signals)
    {
        program.Signal(signal);
        // The next signal only once this one has been handled: pending signals of one kind merge.
        if (signal == c.Signals.front())
        {
            const std::string name = signal == SIGHUP ? "SIGHUP" : "SIGTERM";
            ASSERT_TRUE(program.ReadErrorsUntil(HoldNotice(name), 10s)) << program.Errors();
        }
    }

    EXPECT_EQ(program.Wait(60s), c.ExitCode) << program.Output() << program.Errors();
    EXPECT_FALSE(program.EndedBySignal());
    const Lines lines = TextLines(program.Output());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), c.LastLine) << program.Output();
    EXPECT_EQ(ProgramTest::Count(program.Errors(), "received: the update is finishing first"), 1u)
        << program.Errors();
}

const CSignalCase SignalCases[] = {
    {"TermWhileRebooting", "Rebooting to update mode...", {SIGTERM}, 0, Completed},
    {"TermWhileErasing", "Freeing space for update...", {SIGTERM}, 0, Completed},
    {"TermWhileSending", "Sending update...", {SIGTERM}, 0, Completed},
    {"TermWhileRestarting", "Restarting...", {SIGTERM}, 0, Completed},
    {"HangUpTwiceWhileSending", "Sending update...", {SIGHUP, SIGHUP}, 0, Completed},
    {"TermTwiceWhileRebooting", "Rebooting to update mode...", {SIGTERM, SIGTERM}, 143, StoppedPreparing},
    {"TermTwiceWhileErasing", "Freeing space for update...", {SIGTERM, SIGTERM}, 143, StoppedHalfway},
    {"TermTwiceWhileSending", "Sending update...", {SIGTERM, SIGTERM}, 143, StoppedHalfway},
    {"TermTwiceWhileRestarting", "Restarting...", {SIGTERM, SIGTERM}, 143, StoppedRestarting},
    {"HangUpThenTermWhileSending", "Sending update...", {SIGHUP, SIGTERM}, 143, StoppedHalfway},
};

INSTANTIATE_TEST_SUITE_P(Phases, ProgramSignalDuringUpdateTest, testing::ValuesIn(SignalCases),
                         [](const auto& info) { return std::string(info.param.Name); });

struct CIdleSignalCase
{
    int Signal;
    int ExitCode;
};

class ProgramSignalOutsideUpdateTest : public testing::TestWithParam<CIdleSignalCase>
{
};

// At the question nothing has been sent yet: the program ends at once, by itself.
TEST_P(ProgramSignalOutsideUpdateTest, EndsAtOnceWithTheSignalsStatus)
{
    ProgramTest::CProgramProcess program(Program, {"--console", "--emulate=instant"});
    ASSERT_TRUE(program.ReadUntil(ProgramTest::UpdateQuestion, 30s)) << program.Output();

    program.Signal(GetParam().Signal);

    EXPECT_EQ(program.Wait(20s), GetParam().ExitCode);
    EXPECT_FALSE(program.EndedBySignal());
    EXPECT_TRUE(program.Output().ends_with(ProgramTest::UpdateQuestion + "\n")) << program.Output();
    EXPECT_EQ(program.Errors(), "Emulated Frelk Solen 3 plugged in (OS v0.98 build 500)\n");
}

INSTANTIATE_TEST_SUITE_P(Signals, ProgramSignalOutsideUpdateTest,
                         testing::Values(CIdleSignalCase{SIGHUP, 129}, CIdleSignalCase{SIGTERM, 143}));

// --- The streams around the program.

const Lines WholeUpdate =
    Concat({{ProgramTest::ConnectPrompt, ProgramTest::CurrentOs}, ProgramTest::UpdateSteps});

class ProgramReaderGoneTest : public testing::TestWithParam<int>
{
};

// head leaves during the erase (6 lines) or the transfer (14 lines; the whole update writes 21);
// the update goes on unseen.
TEST_P(ProgramReaderGoneTest, AnOutputClosedEarlyDoesNotStopTheUpdate)
{
    const std::string lines = std::to_string(GetParam());
    const auto run = RunScripted("set -o pipefail; \"$0\" \"$@\" | head -" + lines,
                                 {"--console", "--emulate=instant", "--yes"});

    EXPECT_EQ(run.ExitCode, 0) << run.Output << run.Errors;
    EXPECT_EQ(ProgramTest::SplitLines(run.Output).size(), std::size_t(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Lines, ProgramReaderGoneTest, testing::Values(6, 14));

struct CFloodCase
{
    const char* Name;
    const char* Input;
    std::vector<std::string> Args;
};

class ProgramInputFloodTest : public testing::TestWithParam<CFloodCase>
{
};

// Under a limit well above a normal run's peak and far below what an unbounded queue of answers
// (or one endless line) reaches during an update.
TEST_P(ProgramInputFloodTest, EndlessInputLeavesTheUpdateAndMemoryAlone)
{
    if (AddressSpaceIsShadowed)
    {
        GTEST_SKIP() << "a sanitizer's shadow memory does not fit under ulimit -v";
    }
    const auto run = RunScripted(std::string("ulimit -v 1100000; ") + GetParam().Input + " | \"$0\" \"$@\"",
                                 GetParam().Args, 120s);

    EXPECT_EQ(run.ExitCode, 0) << run.Errors;
    const Lines lines = TextLines(run.Output);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), Completed);
}

INSTANTIATE_TEST_SUITE_P(Inputs, ProgramInputFloodTest,
                         testing::Values(CFloodCase{"Yes", "yes", {"--console", "--emulate=realistic"}},
                                         CFloodCase{"OneEndlessLine",
                                                    "yes | tr -d '\\n'",
                                                    {"--console", "--emulate=realistic", "--yes"}}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(ProgramClosedStreamsTest, AClosedInputAnswersNo)
{
    const auto run = RunScripted("\"$0\" \"$@\" <&-", {"--console", "--emulate=instant"}, 30s);

    EXPECT_EQ(run.ExitCode, 1) << run.Output << run.Errors;
    EXPECT_EQ(TextLines(run.Output),
              (Lines{ProgramTest::ConnectPrompt, ProgramTest::CurrentOs, ProgramTest::UpdateQuestion}));
}

class ProgramClosedOutputTest : public testing::TestWithParam<const char*>
{
};

// Exit status 0 comes only after the instrument confirmed the new OS.
TEST_P(ProgramClosedOutputTest, ClosedOutputsLoseTheTextButNotTheUpdate)
{
    const auto run =
        RunScripted(std::string("\"$0\" \"$@\" ") + GetParam(), {"--console", "--emulate=instant", "--yes"});

    EXPECT_EQ(run.ExitCode, 0) << run.Output << run.Errors;
}

INSTANTIATE_TEST_SUITE_P(Streams, ProgramClosedOutputTest,
                         testing::Values(">&-", "2>&-", ">&- 2>&-", "<&- >&- 2>&-"));

// --- Scarce resources and a missing display: one clear line and status 1.

struct CLimitCase
{
    const char* Name;
    const char* Limit;
    int ExitCode;
    std::string Errors;
};

class ProgramScarceResourcesTest : public testing::TestWithParam<CLimitCase>
{
};

TEST_P(ProgramScarceResourcesTest, TooLittleEndsWithAClearLineAndASoftLimitIsRaised)
{
    const CLimitCase& c = GetParam();
    if (AddressSpaceIsShadowed && LimitsAddressSpace(std::string(c.Limit) + " "))
    {
        GTEST_SKIP() << "a sanitizer's shadow memory does not fit under " << c.Limit;
    }
    const auto run = RunScripted(std::string(c.Limit) + "; exec \"$0\" \"$@\"",
                                 {"--console", "--emulate=instant", "--yes"});

    EXPECT_EQ(run.ExitCode, c.ExitCode) << run.Output << run.Errors;
    EXPECT_EQ(run.Errors, c.Errors);
}

const std::string Plugged = "Emulated Frelk Solen 3 plugged in (OS v0.98 build 500)\n";

INSTANTIATE_TEST_SUITE_P(
    Limits, ProgramScarceResourcesTest,
    testing::Values(
        CLimitCase{"NineDescriptors", "ulimit -n 9", 1,
                   "frelk-os-update: ERROR: The program may use only 9 file descriptors; it needs 64. "
                   "Raise the limit (ulimit -n 64) and start it again.\n"},
        CLimitCase{"LittleMemory", "ulimit -v 300000", 1,
                   "frelk-os-update: ERROR: The program may use only 292 MiB of memory; it needs "
                   "1024. Raise the limit (ulimit -v 1048576) and start it again.\n"},
        CLimitCase{"SoftDescriptorLimit", "ulimit -S -n 9", 0, Plugged},
        CLimitCase{"SoftMemoryLimit", "ulimit -S -v 300000", 0, Plugged}),
    [](const auto& info) { return std::string(info.param.Name); });

// Whether something accepts connections on the local socket at path; a leading '@' names the
// abstract namespace, where X servers listen too.
bool SomethingListens(const std::string& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    if (path.starts_with('@'))
    {
        address.sun_path[0] = '\0';
    }
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const socklen_t size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size());
    const bool listens =
        descriptor >= 0 && ::connect(descriptor, reinterpret_cast<const sockaddr*>(&address), size) == 0;
    if (descriptor >= 0)
    {
        ::close(descriptor);
    }
    return listens;
}

// A display name that no X server on this machine answers, picked now: a fixed number may be
// one that another program's server holds.
std::string UnansweredDisplay()
{
    for (int number = 100; number < 10000; ++number)
    {
        const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
        if (!SomethingListens(socket) && !SomethingListens("@" + socket))
        {
            return ":" + std::to_string(number);
        }
    }
    return {};
}

// The failure also goes into the log, which the last line names.
TEST(ProgramBadDisplayTest, ADisplayThatCannotBeOpenedEndsWithOneLineNamingTheLogAndStatusOne)
{
    const std::string display = UnansweredDisplay();
    ASSERT_FALSE(display.empty()) << "every display number from 100 on has an X server";
    const ProgramTest::CLogFolder folder;
    ProgramTest::CProgramProcess program(Program, {"--emulate=instant"},
                                         {"DISPLAY=" + display, folder.Variable()});
    program.CloseInput();

    EXPECT_EQ(program.Wait(30s), 1) << program.Errors();
    EXPECT_FALSE(program.EndedBySignal());
    EXPECT_EQ(program.Output(), "");
    const std::string failure =
        "frelk-os-update: ERROR: The window cannot start: Unable to initialize GTK+, is "
        "DISPLAY set properly? (DISPLAY is \"" +
        display + "\"). --console works in the terminal without a display.";
    EXPECT_EQ(program.Errors(), failure + "\n" + folder.Hint() + "\n");
    EXPECT_NE(folder.Text().find(failure), std::string::npos) << folder.Text();
}

// The console keeps the machine awake and running for the update, and only for it.
TEST(ProgramInhibitorTest, TheConsoleHoldsALockOnSleepAndShutdownWhileTheUpdateRuns)
{
    CFakeLogind logind;
    ProgramTest::CProgramProcess program(Program, {"--console", "--emulate=realistic", "--yes"},
                                         {"DBUS_SYSTEM_BUS_ADDRESS=" + logind.BusAddress()});
    program.CloseInput();
    ASSERT_TRUE(program.ReadUntil(ProgramTest::CurrentOs + "\n", 30s)) << program.Output();
    ASSERT_TRUE(program.ReadUntil("Sending update...\n", 30s)) << program.Output();
    EXPECT_EQ(logind.HeldLocks(), 1);

    EXPECT_EQ(program.Wait(60s), 0) << program.Errors();
    EXPECT_TRUE(logind.WaitUntilAllReleased(5s));
    const auto calls = logind.Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].What, "sleep:shutdown:idle");
    EXPECT_EQ(calls[0].Mode, "block");
}

TEST(ProgramSilentBusTest, ABusThatNeverAnswersCostsTheInhibitorNotTheUpdate)
{
    CSilentBus bus;
    ProgramTest::CProgramProcess program(Program, {"--console", "--emulate=instant", "--yes"},
                                         {"DBUS_SYSTEM_BUS_ADDRESS=" + bus.Address()});
    program.CloseInput();

    EXPECT_EQ(program.Wait(60s), 0) << program.Output() << program.Errors();
    EXPECT_EQ(TextLines(program.Output()), WholeUpdate);
    EXPECT_EQ(ProgramTest::Count(program.Errors(), "the system bus does not answer"), 1u) << program.Errors();
    EXPECT_EQ(bus.Connections(), 1);
}

} // namespace

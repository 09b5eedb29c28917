// Running the carried installer through an elevation command: where the script is written, how
// it is started, that the runner waits and cleans up, and what happens when elevation fails.
#include "external/drivertools/linux/PkexecInstallerRunner.h"

#include "external/drivertools/include/CarriedPackage.h"
#include "tests/drivertools/StandInElevation.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

namespace
{

using DriverToolsTest::CElevationCall;
using DriverToolsTest::CStandInElevation;

// Points TMPDIR at a directory of the scratch tree for the test's length.
class CTemporaryDirectoryOverride
{
public:
    // Any existing TMPDIR is saved before it is replaced so the destructor can put it back. The
    // directory is created first because the runner makes its private directory inside it, and
    // `std::filesystem::is_empty` in the fixture throws on a missing path.
    explicit CTemporaryDirectoryOverride(const std::filesystem::path& directory)
    {
        // A null result means TMPDIR was unset; `m_previous` then stays empty, and the destructor
        // unsets the variable instead of setting it to an empty string.
        if (const char* previous = std::getenv("TMPDIR"))
        {
            m_previous = previous;
        }
        std::filesystem::create_directories(directory);
        ::setenv("TMPDIR", directory.c_str(), 1);
    }

    // Restores the process environment so later tests in the same process see the original TMPDIR.
    ~CTemporaryDirectoryOverride()
    {
        if (m_previous)
        {
            ::setenv("TMPDIR", m_previous->c_str(), 1);
        }
        else
        {
            ::unsetenv("TMPDIR");
        }
    }

private:
    std::optional<std::string> m_previous;
};

// Members are built in declaration order. `m_scratch` therefore exists before `m_temporary` is
// derived from it, and `m_override` is built last and destroyed first. TMPDIR is therefore
// restored before the scratch tree goes away.
class PkexecInstallerRunnerTest : public testing::Test
{
protected:
    // Each call builds a fresh runner with the carried script text. The tests read its result as
    // nullopt for success and as the message shown to the user for a failure. The default version
    // gives the script name ending in "v4.08 Setup.sh" that the first test expects.
    std::optional<std::string> Run(const std::vector<std::string>& elevation,
                                   std::string_view version = "4.08")
    {
        DriverTools::CPkexecInstallerRunner runner(m_diagnostics, elevation,
                                                   std::string(DriverTools::CarriedInstallerScript()));
        return runner.RunDriverInstaller(version);
    }

    // True only when the runner left neither its private directory nor the script behind.
    bool TemporaryDirectoryIsEmpty() const { return std::filesystem::is_empty(m_temporary); }

    DriverToolsTest::CScratchDirectory m_scratch;
    DriverToolsTest::CRecordedDiagnostics m_diagnostics;
    const std::filesystem::path m_temporary = m_scratch.Path() / "tmp";
    CTemporaryDirectoryOverride m_override{m_temporary};
};

TEST_F(PkexecInstallerRunnerTest, RunsTheScriptFromAPrivateDirectoryWaitsAndRemovesIt)
{
    const CStandInElevation elevation(m_scratch, 0);

    EXPECT_EQ(Run(elevation.Command()), std::nullopt);

    const auto calls = elevation.Calls();
    ASSERT_EQ(calls.size(), 1u);
    const CElevationCall& call = calls[0];
    ASSERT_EQ(call.Arguments.size(), 2u);
    EXPECT_EQ(call.Arguments[0], "/bin/sh");
    // The script path is the last argument. Its parent is the private directory, and that
    // directory's parent must be TMPDIR.
    const std::filesystem::path script = call.Arguments[1];
    EXPECT_EQ(script.filename(), "Ostrel USB Driver v4.08 Setup.sh");
    EXPECT_EQ(script.parent_path().parent_path(), m_temporary);
    EXPECT_TRUE(script.parent_path().filename().string().starts_with("frelk-driver-")) << script;
    EXPECT_EQ(call.DirectoryMode, "700");
    EXPECT_EQ(call.ScriptMode, "600");
    EXPECT_EQ(call.ScriptText, DriverTools::CarriedInstallerScript());
    EXPECT_TRUE(TemporaryDirectoryIsEmpty());
    // An exit code of 0 is still written as a diagnostic line.
    EXPECT_EQ(m_diagnostics.All(), "Driver installer ended with exit code 0\n");
}

TEST_F(PkexecInstallerRunnerTest, EachRunUsesAFreshDirectory)
{
    const CStandInElevation elevation(m_scratch, 0);

    Run(elevation.Command());
    Run(elevation.Command());

    const auto calls = elevation.Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_NE(std::filesystem::path(calls[0].Arguments.back()).parent_path(),
              std::filesystem::path(calls[1].Arguments.back()).parent_path());
}

TEST_F(PkexecInstallerRunnerTest, AFilePlantedUnderTheInstallersNameIsNotUsed)
{
    const std::filesystem::path planted = m_temporary / "Ostrel USB Driver v4.08 Setup.sh";
    m_scratch.Write(planted, "echo planted\n");
    const CStandInElevation elevation(m_scratch, 0);

    Run(elevation.Command());

    const auto calls = elevation.Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_NE(calls[0].Arguments.back(), planted.string());
    EXPECT_EQ(calls[0].ScriptText, DriverTools::CarriedInstallerScript());
    EXPECT_EQ(m_scratch.Read(planted), "echo planted\n");
}

TEST_F(PkexecInstallerRunnerTest, ThePathReachesTheCommandUninterpreted)
{
    const CStandInElevation elevation(m_scratch, 0);
    // Holds a space, `$(...)`, backticks, both quote kinds and `*`. A name that passed through a
    // shell would split or run `touch`.
    const std::string version = "4.08 $(touch pwned); `touch pwned` 'x\" *";

    Run(elevation.Command(), version);

    const auto calls = elevation.Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(std::filesystem::path(calls[0].Arguments.back()).filename(),
              "Ostrel USB Driver v" + version + " Setup.sh");
    EXPECT_EQ(calls[0].ScriptText, DriverTools::CarriedInstallerScript());
    // The relative path checks the test's working directory; the next line checks TMPDIR.
    EXPECT_FALSE(std::filesystem::exists("pwned"));
    EXPECT_FALSE(std::filesystem::exists(m_temporary / "pwned"));
}

// Exit code 126 still produces exactly one call, full cleanup and the exit-code log line. The
// returned message for this code is covered by the Dismissed case below.
TEST_F(PkexecInstallerRunnerTest, ARefusedElevationEndsTheRunAndCleansUp)
{
    const CStandInElevation elevation(m_scratch, 126);

    Run(elevation.Command());

    EXPECT_EQ(elevation.Calls().size(), 1u);
    EXPECT_TRUE(TemporaryDirectoryIsEmpty());
    EXPECT_EQ(m_diagnostics.All(), "Driver installer ended with exit code 126\n");
}

// Here the launch itself fails, and the diagnostic names the command and the errno (ENOENT).
// TMPDIR must still be left empty.
TEST_F(PkexecInstallerRunnerTest, AMissingElevationCommandEndsTheRunAndCleansUp)
{
    const std::string missing = (m_scratch.Path() / "no-such-pkexec").string();

    Run({missing});

    EXPECT_TRUE(TemporaryDirectoryIsEmpty());
    EXPECT_EQ(m_diagnostics.All(), "Unable to run the driver installer with " + missing + ". Error " +
                                       std::to_string(ENOENT) + "\n");
}

// Every failed launch tells the user why and where the manual steps are. pkexec ends with 127 for
// every failure of its own; what it wrote to standard error tells them apart.
struct COutcomeCase
{
    // The name generator in INSTANTIATE_TEST_SUITE_P turns this into the test's name, so it must
    // consist of letters, digits and underscores.
    const char* Name;
    int ExitCode;
    const char* Errors; // what the stand-in pkexec writes to standard error
    // The text expected after "ERROR: The udev rule was not installed: ".
    const char* Reason;
};

// Shared by the 126 case, the "Not authorized" case and a 127 with nothing on standard error, so
// all three read the same to the user.
const char* const Refused = "the request for administrator rights was cancelled or refused.";
// Shared by the case with no authentication agent and the case where the textual agent cannot open
// /dev/tty.
const char* const NobodyToAsk =
    "nothing could ask for the administrator password: no polkit authentication agent runs in this "
    "session, and there is no terminal to ask in. Start the program from a terminal or in a desktop "
    "session to be asked.";

// Code 126 alone decides the reason, while the 127 cases are told apart by their standard error.
// For the two polkit cases, the reason quotes pkexec's line inside parentheses without its
// trailing newline. Unknown 127 text falls back to the refused reason followed by "pkexec said: "
// and the line. Exit code 1 blames the installer and quotes its code.
const COutcomeCase OutcomeCases[] = {
    {"Dismissed", 126, "Error executing command as another user: Request dismissed\n", Refused},
    {"NotAuthorized", 127,
     "Error executing command as another user: Not authorized\n\nThis incident has been reported.\n",
     Refused},
    {"SilentRefusal", 127, "", Refused},
    {"NoPolkit", 127,
     "Error getting authority: Error initializing authority: Could not connect: No such file or directory\n",
     "pkexec could not reach polkit, the system service that grants administrator rights (Error getting "
     "authority: "
     "Error initializing authority: Could not connect: No such file or directory). Make sure that polkit "
     "runs (the "
     "package polkitd on Debian and Ubuntu)."},
    {"PolkitFails", 127,
     "Error checking for authorization org.freedesktop.policykit.exec: "
     "GDBus.Error:org.freedesktop.DBus.Error.NoReply: "
     "Message did not receive a reply\n",
     "pkexec could not reach polkit, the system service that grants administrator rights (Error checking for "
     "authorization org.freedesktop.policykit.exec: GDBus.Error:org.freedesktop.DBus.Error.NoReply: Message "
     "did not "
     "receive a reply). Make sure that polkit runs (the package polkitd on Debian and Ubuntu)."},
    {"NoAgent", 127, "Error executing command as another user: No authentication agent found.\n",
     NobodyToAsk},
    {"NoTerminal", 127,
     "Error creating textual authentication agent: Error opening current controlling terminal for the "
     "process "
     "(`/dev/tty'): No such device or address\n",
     NobodyToAsk},
    {"OtherPkexecFailure", 127, "pkexec must be setuid root\n",
     "the request for administrator rights was cancelled or refused. pkexec said: pkexec must be setuid "
     "root"},
    {"ScriptFailed", 1, "", "the installer failed (exit code 1)."},
};

class InstallerOutcomeTest : public PkexecInstallerRunnerTest,
                             public testing::WithParamInterface<COutcomeCase>
{
};

TEST_P(InstallerOutcomeTest, AFailedRunSaysWhyAndHowToInstallByHand)
{
    const CStandInElevation elevation(m_scratch, GetParam().ExitCode, GetParam().Errors);

    // Standard error is captured so the test can check that the runner passes pkexec's output
    // through.
    testing::internal::CaptureStderr();
    const auto failure = Run(elevation.Command());
    const std::string relayed = testing::internal::GetCapturedStderr();

    ASSERT_TRUE(failure.has_value());
    // The test runs from the build folder, which has no guide installed beside it.
    EXPECT_EQ(*failure, "ERROR: The udev rule was not installed: " + std::string(GetParam().Reason) +
                            "\nTo install it by hand, follow docs/udev.md in the program's source, then "
                            "reconnect the instrument.");
    // The output must arrive byte for byte, including the blank line in NotAuthorized.
    EXPECT_EQ(relayed, GetParam().Errors) << "what pkexec wrote still reaches the terminal";
    EXPECT_TRUE(TemporaryDirectoryIsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Outcomes, InstallerOutcomeTest, testing::ValuesIn(OutcomeCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// Each non-empty line pkexec wrote becomes one log line with the prefix "Driver installer wrote:
// ". The blank line between the two messages gives no log line, and the exit-code line comes last.
TEST_F(PkexecInstallerRunnerTest, WhatPkexecWroteGoesToTheLogLineByLine)
{
    const CStandInElevation elevation(
        m_scratch, 127,
        "Error executing command as another user: Not authorized\n\nThis incident has been reported.\n");

    testing::internal::CaptureStderr();
    Run(elevation.Command());
    // The captured text is dropped; capturing only keeps it out of the test output.
    testing::internal::GetCapturedStderr();

    EXPECT_EQ(m_diagnostics.All(),
              "Driver installer wrote: Error executing command as another user: Not authorized\n"
              "Driver installer wrote: This incident has been reported.\n"
              "Driver installer ended with exit code 127\n");
}

TEST_F(PkexecInstallerRunnerTest, AMissingPkexecNamesThePackageToInstall)
{
    const std::string missing = (m_scratch.Path() / "no-such-pkexec").string();

    const auto failure = Run({missing});

    ASSERT_TRUE(failure.has_value());
    // Only the start is checked; the guide hint that follows is covered by the outcome cases.
    EXPECT_TRUE(failure->starts_with("ERROR: The udev rule was not installed: " + missing +
                                     " is missing; install the package pkexec"))
        << *failure;
}

// A signal that ends the program while the installer runs still ends it, with that signal, but only
// after the private directory and the script in it are gone.
class InstallerSignalTest : public PkexecInstallerRunnerTest, public testing::WithParamInterface<int>
{
protected:
    // Stands in for pkexec: writes its pid where the test sees it, then waits to be ended.
    std::string WaitingElevation()
    {
        // The pid is written to a .tmp name and then moved into place, so the sender thread, which
        // waits for the final name, never reads a half-written pid. `exec sleep` keeps the same
        // pid, so TearDown kills the process that was recorded.
        const std::filesystem::path program = m_scratch.Path() / "waiting-pkexec";
        std::ofstream(program) << "#!/bin/sh\necho $$ > '" << m_pidFile.string() << ".tmp'\nmv '"
                               << m_pidFile.string() << ".tmp' '" << m_pidFile.string()
                               << "'\nexec sleep 60\n";
        ::chmod(program.c_str(), 0755);
        return program.string();
    }

    void TearDown() override
    {
        std::ifstream pidText(m_pidFile);
        pid_t pid = 0;
        if (pidText >> pid && pid > 0)
        {
            ::kill(pid, SIGKILL);
        }
    }

    const std::filesystem::path m_pidFile = m_scratch.Path() / "elevation.pid";
};

TEST_P(InstallerSignalTest, TheDirectoryIsRemovedBeforeTheSignalEndsTheProgram)
{
    const int signal = GetParam();
    const std::string elevation = WaitingElevation();
    // Runs in the child process that EXPECT_EXIT creates. The sender is detached because the child
    // never gets back to join it. If `Run` returns instead of the program dying, `_Exit(0)` ends
    // the child normally without running exit handlers, and KilledBySignal then fails.
    const auto runAndSignal = [&]
    {
        std::thread sender(
            [&]
            {
                while (!std::filesystem::exists(m_pidFile))
                {
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
                ::kill(::getpid(), signal);
            });
        sender.detach();
        Run({elevation});
        std::_Exit(0);
    };

    // Passes only if the child dies by the same signal it sent itself, so the runner must end the
    // program with that signal after cleaning up.
    EXPECT_EXIT(runAndSignal(), testing::KilledBySignal(signal), "");

    // Checked in the parent after the child has died. A pid file shows the installer really
    // started, so the empty TMPDIR shows cleanup during a run rather than a run that never began.
    EXPECT_TRUE(std::filesystem::exists(m_pidFile)) << "the installer never ran";
    EXPECT_TRUE(TemporaryDirectoryIsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Signals, InstallerSignalTest, testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

TEST_F(PkexecInstallerRunnerTest, ExtraElevationArgumentsComeFirst)
{
    const CStandInElevation elevation(m_scratch, 0);
    auto command = elevation.Command();
    command.push_back("--disable-internal-agent");

    Run(command);

    const auto calls = elevation.Calls();
    ASSERT_EQ(calls.size(), 1u);
    ASSERT_EQ(calls[0].Arguments.size(), 3u);
    EXPECT_EQ(calls[0].Arguments[0], "--disable-internal-agent");
    EXPECT_EQ(calls[0].Arguments[1], "/bin/sh");
}

} // namespace

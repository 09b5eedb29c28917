// The diagnostic log as the support ticket, through the real program: after each fault the
// emulated instrument can commit, the log holds every text the user saw, in its order, with the
// run's mode and the system's error; the log survives a file size limit and a state folder that
// is a file; runs beside an update never take or rotate away its file; a listing that cannot be
// written is an error.
#include "app/EmulatedFaults.h"
#include "tests/program/ConsoleTestSupport.h"
#include "tests/program/LogFolder.h"
#include "tests/program/ProgramProcess.h"

#include <csignal>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <regex>

namespace
{

using namespace std::chrono_literals;
using ProgramTest::CLogFolder;
using ProgramTest::SplitLines;
using ProgramTest::TextLines;
using testing::HasSubstr;
using testing::Not;

const std::string Program = FRELK_PROGRAM;
const std::string Completed = "Update completed successfully.";

// What the log marked with prefix ("shown: ", ...), in its order.
std::vector<std::string> Marked(const std::string& log, const std::string& prefix)
{
    std::vector<std::string> marked;
    const std::regex line("\\S+Z " + prefix + "(.*)");
    for (const std::string& text : SplitLines(log))
    {
        std::smatch match;
        if (std::regex_match(text, match, line))
        {
            marked.push_back(match[1]);
        }
    }
    return marked;
}

ProgramTest::CProgramRun RunIn(const CLogFolder& folder, const std::vector<std::string>& args,
                               std::chrono::milliseconds limit = 200s)
{
    ProgramTest::CProgramProcess process(Program, args, {folder.Variable()});
    process.CloseInput();
    const int exitCode = process.Wait(limit);
    return {exitCode, process.Output(), process.Errors()};
}

// The program started by bash, so that the script can set limits or redirect its output: the
// script names the program "$0" and its arguments "$@".
ProgramTest::CProgramRun RunScriptedIn(const CLogFolder& folder, const std::string& script,
                                       const std::vector<std::string>& args)
{
    std::vector<std::string> bashArgs{"-c", script, Program};
    bashArgs.insert(bashArgs.end(), args.begin(), args.end());
    ProgramTest::CProgramProcess process("/bin/bash", bashArgs, {folder.Variable()});
    process.CloseInput();
    const int exitCode = process.Wait(60s);
    return {exitCode, process.Output(), process.Errors()};
}

// The file a failure names on its last line of standard error.
std::filesystem::path NamedLog(const std::string& errors)
{
    const std::string marker = "Details are in the log ";
    const std::size_t at = errors.rfind(marker);
    if (at == std::string::npos)
    {
        return {};
    }
    const std::size_t end = errors.find('\n', at);
    return errors.substr(at + marker.size(), end - at - marker.size());
}

std::vector<std::string> FaultNames()
{
    std::vector<std::string> names;
    for (const CEmulatedFault& fault : EmulatedFaultTable())
    {
        names.emplace_back(fault.Name);
    }
    return names;
}

class ProgramFaultLogTest : public testing::TestWithParam<std::string>
{
};

// The support ticket tells the whole story: the mode, every line of standard output and of
// standard error, in the order the user read them, the failure among them.
TEST_P(ProgramFaultLogTest, EveryTextTheUserSawIsInTheLogInItsOrder)
{
    const CLogFolder folder;
    const auto run =
        RunIn(folder, {"--console", "--emulate=instant", "--yes", "--emulate-fault=" + GetParam()});
    const std::string log = folder.Text();

    EXPECT_THAT(log,
                HasSubstr(" Run: the console (--yes), an emulated instrument (profile instant), faults: " +
                          GetParam() + "\n"));
    EXPECT_EQ(Marked(log, "shown: "), TextLines(run.Output)) << run.Output;
    EXPECT_EQ(Marked(log, "shown on standard error: "), SplitLines(run.Errors)) << run.Errors;
    if (run.ExitCode != 0)
    {
        EXPECT_EQ(NamedLog(run.Errors), folder.LogFile()) << run.Errors;
    }
}

INSTANTIATE_TEST_SUITE_P(EveryFault, ProgramFaultLogTest, testing::ValuesIn(FaultNames()),
                         [](const auto& info) { return ProgramTest::FaultTestName(info.param); });

// A failure of the USB pipes is logged with the transfer's code, the port's code and the system's
// error number and text, not only as the state it left.
TEST(ProgramSupportLogTest, AFailedTransferIsLoggedWithItsCodesAndTheSystemsError)
{
    const CLogFolder folder;
    const auto run =
        RunIn(folder, {"--console", "--emulate=instant", "--yes", "--emulate-fault=usb-write-error"});
    ASSERT_EQ(run.ExitCode, 1) << run.Output << run.Errors;

    EXPECT_TRUE(std::regex_search(folder.Text(),
                                  std::regex("Z USB error on the port: code \\d+ \\(port code \\d+\\), "
                                             "system error 71: [^\n]*: Protocol error\n")))
        << folder.Text();
}

// A file size limit that the log reaches halfway through the update ends the log file, not the
// program (without care the system kills it with SIGXFSZ in the middle of erasing).
TEST(ProgramSupportLogTest, AFileSizeLimitEndsTheLogNotTheUpdate)
{
    const CLogFolder folder;
    const auto run = RunScriptedIn(folder, "ulimit -f 16; exec \"$0\" \"$@\"",
                                   {"--console", "--emulate=instant", "--yes"});

    EXPECT_EQ(run.ExitCode, 0) << run.Output << run.Errors;
    EXPECT_EQ(TextLines(run.Output).back(), Completed);
    EXPECT_THAT(run.Errors, HasSubstr("frelk-os-update: the diagnostic log " + folder.LogFile().string() +
                                      " cannot be written any more (File too large); the program goes on "
                                      "without it.\n"));
    EXPECT_LE(std::filesystem::file_size(folder.LogFile()), 16u * 1024u);
    EXPECT_THAT(folder.Text(), HasSubstr(" Run: the console (--yes)"));
}

// No folder can be made where the state folder should be: the update runs without a log, and
// its failure names no file.
TEST(ProgramSupportLogTest, AStateFolderThatIsAFileLeavesTheRunWithoutALog)
{
    const CLogFolder folder;
    const std::filesystem::path file = folder.LogDirectory().parent_path() / "state-file";
    std::ofstream(file) << "not a folder\n";
    ProgramTest::CProgramProcess process(
        Program, {"--console", "--emulate=instant", "--yes", "--emulate-fault=refuse-erase"},
        {"XDG_STATE_HOME=" + file.string()});
    process.CloseInput();

    EXPECT_EQ(process.Wait(60s), 1) << process.Output() << process.Errors();
    EXPECT_EQ(TextLines(process.Output()).back(),
              "Erase sector 0 failed. Unplug the Frelk Solen 3 and plug it in again to retry.");
    EXPECT_THAT(process.Errors(), Not(HasSubstr("Details are in the log")));
}

// An update in one terminal, listings in another while it runs (its process held still, so that
// they surely run beside it) and after it: the update names its own file, which holds its run
// alone, and no number of listings removes it.
TEST(ProgramSupportLogTest, RunsBesideAnUpdateNeverTakeOrRotateAwayItsFile)
{
    const CLogFolder folder;
    ProgramTest::CProgramProcess update(
        Program, {"--console", "--emulate=realistic", "--yes", "--emulate-fault=refuse-erase"},
        {folder.Variable()});
    update.CloseInput();
    ASSERT_TRUE(update.ReadUntil("Rebooting to update mode...\n", 30s)) << update.Output();
    update.Signal(SIGSTOP);
    std::vector<std::filesystem::path> listings;
    for (int run = 0; run < 6; ++run)
    {
        const auto listing = RunIn(folder, {"--emulate=instant", "--list", "--list-wait=100"}, 30s);
        EXPECT_EQ(listing.ExitCode, 1) << listing.Errors;
        listings.push_back(folder.LogFile());
        EXPECT_THAT(
            CLogFolder::Text(listings.back()),
            HasSubstr(
                " Run: the listing (--list, waiting 100 ms), an emulated instrument (profile instant)\n"));
    }
    update.Signal(SIGCONT);
    EXPECT_EQ(update.Wait(60s), 1) << update.Output() << update.Errors();
    for (int run = 0; run < 6; ++run)
    {
        RunIn(folder, {"--emulate=instant", "--list", "--list-wait=100"}, 30s);
    }

    const std::filesystem::path file = NamedLog(update.Errors());
    ASSERT_FALSE(file.empty()) << update.Errors();
    const std::string log = CLogFolder::Text(file);
    EXPECT_THAT(log,
                HasSubstr(" Run: the console (--yes), an emulated instrument (profile realistic), faults: "
                          "refuse-erase\n"));
    EXPECT_THAT(log, HasSubstr("Z shown: Erase sector 0 failed."));
    EXPECT_THAT(log, Not(HasSubstr("Run: the listing")));
    EXPECT_EQ(std::set(listings.begin(), listings.end()).size(), listings.size())
        << "each listing has its own";
    // The five newest runs and the update.
    EXPECT_EQ(folder.RunFiles().size(), 6u);
}

struct CListingCase
{
    const char* Name;
    std::string Script;
    std::string Cause;
};

class ProgramListingOutputTest : public testing::TestWithParam<CListingCase>
{
};

// A listing that does not reach its reader is no listing: status 1 and the reason on standard
// error, however many instruments were read.
TEST_P(ProgramListingOutputTest, AListingThatCannotBeWrittenIsAnError)
{
    const CLogFolder folder;
    const auto run = RunScriptedIn(folder, GetParam().Script, {"--emulate=instant", "--list"});

    EXPECT_EQ(run.ExitCode, 1) << run.Errors;
    const std::string line = "frelk-os-update: ERROR: The listing could not be written to standard output (" +
                             GetParam().Cause + ").";
    EXPECT_THAT(run.Errors, HasSubstr(line + "\nDetails are in the log " + folder.LogFile().string() + "\n"));
    EXPECT_THAT(folder.Text(), HasSubstr("Z shown on standard error: " + line + "\n"));
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, ProgramListingOutputTest,
    testing::Values(CListingCase{"FullDisk", "exec \"$0\" \"$@\" > /dev/full", "No space left on device"},
                    CListingCase{"ReaderGone", "\"$0\" \"$@\" | (exec 0<&-); exit \"${PIPESTATUS[0]}\"",
                                 "Broken pipe"},
                    CListingCase{"OutputClosed", "exec \"$0\" \"$@\" >&-", "Bad file descriptor"}),
    [](const auto& info) { return std::string(info.param.Name); });

} // namespace

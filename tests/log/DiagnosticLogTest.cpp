// The diagnostic log: where it lives, one file per run that nobody else touches, which runs it
// keeps, its size bound, its time stamps, printable lines, what the user was shown, the copy on
// standard error, concurrent writers, a folder with strangers in it and a file that can no longer
// be written.
#include "external/log/DiagnosticLog.h"

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <optional>
#include <regex>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{

using Frelk::Log::CDiagnosticLog;
using Frelk::Log::CLogLimits;
using Frelk::Log::EShown;
using testing::EndsWith;
using testing::HasSubstr;

// Reads the file with std::getline, so no element keeps its newline. A file that cannot be opened
// gives an empty vector, which the callers' size and element checks then report as a failure.
std::vector<std::string> ReadLines(const std::filesystem::path& path)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
    {
        lines.push_back(line);
    }
    return lines;
}

// Streams the whole file into one string, newlines included. This lets a test look for bytes
// anywhere in the text, such as a carriage return inside a line.
std::string ReadText(const std::filesystem::path& path)
{
    std::ostringstream text;
    text << std::ifstream(path).rdbuf();
    return text.str();
}

// Keeps only the permission bits (mask 07777), so a private folder reads as 0700 whatever its file
// type. lstat does not follow a symbolic link, so a link reports its own mode. A path that cannot
// be examined gives 0, which never equals an expected mode.
unsigned Permissions(const std::filesystem::path& path)
{
    struct stat status
    {
    };
    return ::lstat(path.c_str(), &status) == 0 ? status.st_mode & 07777u : 0u;
}

// Gives each test a folder of its own, made before the test body runs and removed with all its
// contents afterwards.
class DiagnosticLogTest : public testing::Test
{
protected:
    // create_directories also makes any missing parents and does nothing if the folder is already
    // there.
    DiagnosticLogTest() { std::filesystem::create_directories(m_directory); }
    // The destructor also runs when an ASSERT ends the test early, so a failed test leaves no run
    // files behind for later tests.
    ~DiagnosticLogTest() override { std::filesystem::remove_all(m_directory); }

    // The runs' files in the folder, by name.
    std::vector<std::string> RunFiles() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(m_directory))
        {
            const std::string name = entry.path().filename().string();
            // The prefix leaves out the hidden ".update-runs" and ".lock" entries, as well as the
            // unrelated files some tests add.
            if (name.starts_with("frelk-os-update"))
            {
                names.push_back(name);
            }
        }
        // Sorting makes the result independent of the order in which the directory is iterated.
        std::sort(names.begin(), names.end());
        return names;
    }

    // One whole run: opens, writes its line, marks itself as an update's if asked, and ends.
    std::filesystem::path RunOnce(const std::string& line, bool update, CLogLimits limits,
                                  const std::filesystem::path& directory = {})
    {
        // The log lives only inside this function, so the run has ended by the time it returns.
        // Its file then counts as a finished run that later opens may remove under the kept-runs
        // limit.
        CDiagnosticLog log;
        // An empty directory argument means the fixture's folder. EXPECT is used because gtest's
        // ASSERT macros can only appear in functions returning void.
        EXPECT_TRUE(log.Open(directory.empty() ? m_directory : directory, limits));
        log.Write(line);
        if (update)
        {
            // Only runs marked here count as updates for the retention rules checked below.
            log.MarkUpdateRun();
        }
        return log.Path();
    }

    // The folder name joins the process id and the running test's name. Test processes running in
    // parallel, and successive tests in one process, therefore never share a folder. The
    // initializer runs while the fixture is being built, when current_test_info already names the
    // test.
    const std::filesystem::path m_directory = std::filesystem::path(testing::TempDir()) /
                                              ("diagnostic-log-" + std::to_string(::getpid()) + "-" +
                                               testing::UnitTest::GetInstance()->current_test_info()->name());
};

TEST_F(DiagnosticLogTest, EachLineCarriesAUtcTimeStamp)
{
    CDiagnosticLog log;
    // The "state" subfolder does not exist yet, so this also shows that Open creates its folder.
    ASSERT_TRUE(log.Open(m_directory / "state"));
    log.Write("Device arrived: 3d1f:003a\n");
    log.WriteFormatted("Error %d", 42);
    log.Write("first\nsecond\n");

    const auto lines = ReadLines(log.Path());
    // Three writes give four lines. Each of the first two gives one line, and the third splits at
    // its inner newline into "first" and "second". Trailing newlines never produce empty lines.
    ASSERT_EQ(lines.size(), 4u);
    // The pattern is a four-digit year, month, day, "T", hours, minutes, seconds, three
    // millisecond digits, "Z" and one space. match_continuous anchors it at the start of the line.
    const std::regex stamp(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z )");
    EXPECT_TRUE(std::regex_search(lines[0], stamp, std::regex_constants::match_continuous)) << lines[0];
    EXPECT_TRUE(lines[0].ends_with("Z Device arrived: 3d1f:003a")) << lines[0];
    EXPECT_TRUE(lines[1].ends_with("Z Error 42")) << lines[1];
    EXPECT_TRUE(lines[3].ends_with("Z second")) << lines[3];
    // The second half of a split write gets a stamp of its own, so no line in the file lacks one.
    EXPECT_TRUE(std::regex_search(lines[3], stamp, std::regex_constants::match_continuous)) << lines[3];
    EXPECT_EQ(log.Path().parent_path(), m_directory / "state");
    // The name holds the start time in compact UTC form and this process id. The optional "-N"
    // allows a suffix when that name is already taken.
    EXPECT_TRUE(std::regex_match(log.Path().filename().string(),
                                 std::regex("frelk-os-update-\\d{8}T\\d{6}\\.\\d{3}Z-" +
                                            std::to_string(::getpid()) + "(-\\d+)?\\.log")))
        << log.Path();
}

// Runs at the same time (here two logs of one process) write files of their own: neither empties,
// shifts nor writes into the other's, and each names its own.
TEST_F(DiagnosticLogTest, RunsAtTheSameTimeEachWriteAFileOfTheirOwn)
{
    // This log is opened first and stays open while six complete runs use the same folder with
    // default limits.
    CDiagnosticLog update;
    ASSERT_TRUE(update.Open(m_directory));
    update.Write("update: erasing");
    for (int listing = 0; listing < 6; ++listing)
    {
        const std::filesystem::path path = RunOnce("listing " + std::to_string(listing), false, {});
        EXPECT_NE(path, update.Path());
    }
    update.Write("update: failed");

    // Exactly the two lines written through this log remain, in order. No listing truncated this
    // file, shifted it or appended to it.
    EXPECT_THAT(ReadLines(update.Path()),
                testing::ElementsAre(EndsWith("update: erasing"), EndsWith("update: failed")));
}

TEST_F(DiagnosticLogTest, KeepsTheNewestRunsOnly)
{
    std::vector<std::filesystem::path> paths;
    for (int run = 1; run <= 5; ++run)
    {
        // Five runs with KeptRuns 3. After the fifth run, only runs 3, 4 and 5 (paths[2] to
        // paths[4]) remain, and runs 1 and 2 are gone.
        paths.push_back(RunOnce("run " + std::to_string(run), false, {.KeptRuns = 3}));
    }

    EXPECT_THAT(RunFiles(),
                testing::UnorderedElementsAre(paths[2].filename(), paths[3].filename(), paths[4].filename()));
    EXPECT_THAT(ReadLines(paths[4]), testing::ElementsAre(EndsWith("run 5")));
}

// One failed update, then many listings: the update's file stays, the listings' come and go.
TEST_F(DiagnosticLogTest, AnUpdatesFileOutlivesTheRunsThatStartedNone)
{
    const CLogLimits limits{.KeptRuns = 2};
    // The update is the oldest of seven runs. With KeptRuns 2, plain retention keeps only
    // listings[4] and listings[5]. The update's file survives because it is one of the newest two
    // updates, so three files remain.
    const std::filesystem::path update = RunOnce("Erase sector 0 failed.", true, limits);
    std::vector<std::filesystem::path> listings;
    for (int run = 0; run < 6; ++run)
    {
        listings.push_back(RunOnce("listing", false, limits));
    }

    EXPECT_THAT(RunFiles(), testing::UnorderedElementsAre(update.filename(), listings[4].filename(),
                                                          listings[5].filename()));
    EXPECT_THAT(ReadText(update), HasSubstr("Erase sector 0 failed."));
}

TEST_F(DiagnosticLogTest, KeepsTheNewestUpdatesBesideTheNewestRuns)
{
    const CLogLimits limits{.KeptRuns = 2};
    std::vector<std::filesystem::path> updates;
    for (int run = 0; run < 4; ++run)
    {
        updates.push_back(RunOnce("update", true, limits));
    }
    std::vector<std::filesystem::path> listings;
    for (int run = 0; run < 3; ++run)
    {
        listings.push_back(RunOnce("listing", false, limits));
    }

    // Seven runs with KeptRuns 2: listings 1 and 2 are the newest runs, and updates 2 and 3 are
    // the newest updates. Updates 0 and 1 and listing 0 are removed, which leaves four files.
    EXPECT_THAT(RunFiles(), testing::UnorderedElementsAre(updates[2].filename(), updates[3].filename(),
                                                          listings[1].filename(), listings[2].filename()));
    // The update list names only files that are still there.
    EXPECT_THAT(ReadLines(m_directory / ".update-runs"),
                testing::UnorderedElementsAre(updates[2].filename(), updates[3].filename()));
}

// A run that still goes on (an update in another terminal) keeps its file, however many runs
// start after it.
TEST_F(DiagnosticLogTest, AFileStillBeingWrittenIsNeverRemoved)
{
    // All three logs stay open until the test ends, so each counts as a running run when the later
    // run prunes.
    std::vector<std::unique_ptr<CDiagnosticLog>> running;
    for (int run = 0; run < 3; ++run)
    {
        running.push_back(std::make_unique<CDiagnosticLog>());
        ASSERT_TRUE(running.back()->Open(m_directory, {.KeptRuns = 1}));
    }
    // With KeptRuns 1, this finished run's pruning would allow a single file, yet all three open
    // files must stay.
    RunOnce("later", false, {.KeptRuns = 1});

    for (const auto& log : running)
    {
        EXPECT_TRUE(std::filesystem::exists(log->Path())) << log->Path();
        log->Write("still writing");
        // Each file holds only the line written now: the later run wrote nothing into any of them.
        EXPECT_THAT(ReadLines(log->Path()), testing::ElementsAre(EndsWith("still writing")));
    }
}

TEST_F(DiagnosticLogTest, TheFolderAndTheFilesAreTheUsersAlone)
{
    // A zero umask stops the process mask from narrowing creation modes, so the expected 0700 and
    // 0600 must come from the log itself. The mask is restored before any assertion, so a failing
    // assertion cannot leave it at zero.
    const mode_t previous = ::umask(0);
    CDiagnosticLog log;
    // Two folder levels are missing here, and both must be created with mode 0700.
    const bool opened = log.Open(m_directory / "state" / "frelk-os-update");
    // Marking writes the ".update-runs" list, whose mode is checked below.
    log.MarkUpdateRun();
    ::umask(previous);

    ASSERT_TRUE(opened);
    EXPECT_EQ(Permissions(m_directory / "state"), 0700u);
    EXPECT_EQ(Permissions(m_directory / "state" / "frelk-os-update"), 0700u);
    EXPECT_EQ(Permissions(log.Path()), 0600u);
    EXPECT_EQ(Permissions(m_directory / "state" / "frelk-os-update" / ".update-runs"), 0600u);
}

// A folder of an older version, readable by everyone, is closed; one that belongs to someone else
// gets no file at all.
TEST_F(DiagnosticLogTest, AnOpenFolderOfTheUsersOwnIsClosedAndAStrangersIsNotUsed)
{
    std::filesystem::create_directory(m_directory / "open");
    ::chmod((m_directory / "open").c_str(), 0755);
    CDiagnosticLog log;
    EXPECT_TRUE(log.Open(m_directory / "open"));
    EXPECT_EQ(Permissions(m_directory / "open"), 0700u);

    // Giving a folder to another user needs root, so other users run only the first half of this
    // test.
    if (::geteuid() != 0)
    {
        GTEST_SKIP() << "only root can give a folder to another user";
    }
    std::filesystem::create_directory(m_directory / "stranger");
    ::chmod((m_directory / "stranger").c_str(), 0777);
    // Hands the folder to a user id other than root's and the test's.
    ASSERT_EQ(::chown((m_directory / "stranger").c_str(), 54321, 54321), 0);
    // Open refuses the folder even though it is writable by everyone. It creates nothing in it and
    // leaves the mode at 0777.
    EXPECT_FALSE(log.Open(m_directory / "stranger"));
    EXPECT_TRUE(std::filesystem::is_empty(m_directory / "stranger"));
    EXPECT_EQ(Permissions(m_directory / "stranger"), 0777u);
}

// What others left in the folder under the names the log uses is never followed, waited on or
// written through: a link to a file elsewhere, a pipe, a folder.
TEST_F(DiagnosticLogTest, StrangeEntriesInTheFolderAreNeverFollowedNorWaitedOn)
{
    const std::filesystem::path elsewhere = m_directory / "elsewhere.txt";
    std::ofstream(elsewhere) << "not the log's\n";
    const std::filesystem::path folder = m_directory / "log";
    std::filesystem::create_directory(folder);
    std::filesystem::create_symlink(elsewhere, folder / "frelk-os-update.log");
    std::filesystem::create_symlink(elsewhere, folder / ".update-runs");
    // Opening a FIFO without O_NONBLOCK can block until the other end is opened. The test
    // finishing shows the log never waits on one at its lock name or at a run file's name.
    ASSERT_EQ(::mkfifo((folder / ".lock").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((folder / "frelk-os-update.log.1").c_str(), 0600), 0);
    std::filesystem::create_directory(folder / "frelk-os-update.log.2");

    // A zero LockWait lets a run try the FIFO-occupied lock without waiting. Three update runs
    // with KeptRuns 1 would normally prune, but none can lock, so nothing old is removed.
    for (int run = 0; run < 3; ++run)
    {
        // Without a lock nothing old is removed; the run still gets its file.
        const std::filesystem::path path = RunOnce("run", true, {.KeptRuns = 1, .LockWait = {}}, folder);
        EXPECT_THAT(ReadLines(path), testing::ElementsAre(EndsWith("run")));
    }
    // With the FIFO gone, this run can take the lock and prune with KeptRuns 1. Even so, the link,
    // the FIFO and the folder that carry old run-file names are left in place.
    std::filesystem::remove(folder / ".lock");
    RunOnce("locked", true, {.KeptRuns = 1}, folder);

    EXPECT_EQ(ReadText(elsewhere), "not the log's\n");
    EXPECT_TRUE(std::filesystem::is_symlink(folder / "frelk-os-update.log"));
    EXPECT_TRUE(std::filesystem::is_fifo(folder / "frelk-os-update.log.1"));
    EXPECT_TRUE(std::filesystem::is_directory(folder / "frelk-os-update.log.2"));
    // The update list was replaced, not written through the link.
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(folder / ".update-runs")));
}

TEST_F(DiagnosticLogTest, ControlCharactersNeverReachTheFile)
{
    CDiagnosticLog log;
    ASSERT_TRUE(log.Open(m_directory));
    // The device text carries a carriage return, escape sequences and a bell.
    log.WriteFormatted("USB device arrived: %s", "Solen\r\x1b[2J\x1b]0;x\x07");
    log.WriteShown(EShown::Text, "first\nsecond");

    const std::string text = ReadText(log.Path());
    EXPECT_EQ(text.find_first_of(std::string("\r\x1b\x07", 3)), std::string::npos) << text;
    // Each control byte is written as \xNN, for example CR as \x0d and ESC as \x1b. A newline in
    // shown text splits it into two lines, each with the "shown:" prefix.
    EXPECT_THAT(ReadLines(log.Path()),
                testing::ElementsAre(EndsWith("USB device arrived: Solen\\x0d\\x1b[2J\\x1b]0;x\\x07"),
                                     EndsWith("Z shown: first"), EndsWith("Z shown: second")));
}

TEST_F(DiagnosticLogTest, WhatTheUserSeesAndAnswersIsMarkedByItsKind)
{
    CDiagnosticLog log;
    ASSERT_TRUE(log.Open(m_directory));
    log.WriteShown(EShown::Text, "Rebooting to update mode...");
    log.WriteShown(EShown::Notice, "frelk-os-update: SIGTERM received");
    log.WriteShown(EShown::Question, "Update the Frelk Solen 3 to v1.00? [y/N]");
    log.WriteShown(EShown::Answer, "y");

    // Each kind has its own prefix: Text "shown:", Notice "shown on standard error:", Question
    // "asked:" and Answer "answered:".
    EXPECT_THAT(ReadLines(log.Path()),
                testing::ElementsAre(EndsWith("Z shown: Rebooting to update mode..."),
                                     EndsWith("Z shown on standard error: frelk-os-update: SIGTERM received"),
                                     EndsWith("Z asked: Update the Frelk Solen 3 to v1.00? [y/N]"),
                                     EndsWith("Z answered: y")));
}

// Past the size limit one closing line follows; then only what the user is shown, within its
// own room, so that a long run's file still ends with how it ended.
TEST_F(DiagnosticLogTest, AFullFileStillTakesWhatTheUserIsShown)
{
    CDiagnosticLog log;
    // Ordinary lines get 1000 bytes. Shown lines also get a 300-byte reserve beyond that.
    ASSERT_TRUE(log.Open(m_directory, {.LargestFile = 1000, .ShownReserve = 300}));
    for (int i = 0; i < 200; ++i)
    {
        // Each line is about 61 bytes: a 25-byte stamp, 35 characters of text and a newline. 200
        // of them come to about 12200 bytes, far past the limit.
        log.Write("request IT id 5 size 49152 status 0");
    }
    log.WriteShown(EShown::Text, "Erase sector 0 failed.");
    for (int i = 0; i < 20; ++i)
    {
        // At about 83 bytes each, twenty shown lines would need about 1660 bytes, so the 300-byte
        // reserve cuts them off as well.
        log.WriteShown(EShown::Text, "Please connect your Frelk Solen 3 to the USB port.");
    }

    const auto size = std::filesystem::file_size(log.Path());
    // The closing line is 98 bytes (a 25-byte stamp, the 72-character message and a newline),
    // which fits within the extra 120.
    EXPECT_LE(size, 1000u + 300u + 120u);
    const auto lines = ReadLines(log.Path());
    const auto closing = std::find_if(
        lines.begin(), lines.end(),
        [](const std::string& line) { return line.find("has reached its size limit") != std::string::npos; });
    ASSERT_NE(closing, lines.end());
    EXPECT_THAT(*closing,
                EndsWith("The log has reached its size limit; only what the user is shown follows."));
    ASSERT_NE(closing + 1, lines.end());
    // The first shown line comes right after the closing line, so it is kept even when later shown
    // lines are cut.
    EXPECT_THAT(*(closing + 1), EndsWith("Z shown: Erase sector 0 failed."));
    EXPECT_TRUE(std::all_of(closing + 1, lines.end(),
                            [](const std::string& line)
                            { return line.find("Z shown: ") != std::string::npos; }));
}

// A file size limit (ulimit -f) stands in for a full disk: the file ends where it failed, the
// program is not killed, standard error says so once and the log goes on echoing.
TEST_F(DiagnosticLogTest, AFileThatCannotBeWrittenEndsTheFileNotTheProgram)
{
    CDiagnosticLog log;
    ASSERT_TRUE(log.Open(m_directory));
    rlimit previous{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    rlimit limited = previous;
    // 500 lines of about 61 bytes come to about 30500 bytes, well past the 4096-byte soft limit.
    limited.rlim_cur = 4096;
    // With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of ending the process.
    // Both the signal handler and the limit are restored before the assertions.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    testing::internal::CaptureStderr();
    for (int i = 0; i < 500; ++i)
    {
        log.Write("request IT id 5 size 49152 status 0");
    }
    log.SetEcho(true);
    log.Write("after the end");
    const std::string errors = testing::internal::GetCapturedStderr();
    ::setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_LE(std::filesystem::file_size(log.Path()), 4096u);
    // The first line of standard error must be exactly this notice, with EFBIG's text in
    // parentheses. The comparison adds back whatever follows that first line, so it checks only
    // the first line.
    EXPECT_EQ(errors, "frelk-os-update: the diagnostic log " + log.Path().string() +
                          " cannot be written any more (File too large); the program goes on without it.\n" +
                          errors.substr(errors.find('\n') + 1));
    // Even after the file has failed, echoing still sends the line to standard error.
    EXPECT_THAT(errors, EndsWith("Z after the end\n"));
    EXPECT_FALSE(log.Path().empty()) << "the file still holds the run's start";
}

TEST_F(DiagnosticLogTest, VerboseCopiesEachLineToStandardError)
{
    CDiagnosticLog log;
    ASSERT_TRUE(log.Open(m_directory));
    testing::internal::CaptureStderr();
    // This line is written before echo is turned on, so it goes to the file only.
    log.Write("quiet");
    log.SetEcho(true);
    log.Write("loud\x1b[31m");
    const std::string echoed = testing::internal::GetCapturedStderr();

    EXPECT_THAT(echoed, testing::Not(HasSubstr("quiet")));
    // The echoed copy escapes control bytes just as the file does.
    EXPECT_THAT(echoed, EndsWith("Z loud\\x1b[31m\n"));
    EXPECT_EQ(ReadLines(log.Path()).size(), 2u);
}

TEST_F(DiagnosticLogTest, WithoutAFileNothingFailsAndNoHintIsGiven)
{
    CDiagnosticLog log;
    // A regular file stands where a folder is expected. Open fails on it, on a path below it and
    // on an empty path.
    std::ofstream(m_directory / "a-file") << "x";
    EXPECT_FALSE(log.Open(m_directory / "a-file"));
    EXPECT_FALSE(log.Open(m_directory / "a-file" / "below"));
    EXPECT_FALSE(log.Open({}));
    // Without a file, writing and marking do nothing, and Path stays empty.
    log.Write("goes nowhere");
    log.MarkUpdateRun();
    EXPECT_TRUE(log.Path().empty());
    // With no file opened, LogHint is empty and WithLogHint returns its argument unchanged.
    EXPECT_EQ(Frelk::Log::LogHint(), "");
    EXPECT_EQ(Frelk::Log::WithLogHint("ERROR: a failure"), "ERROR: a failure");
}

TEST_F(DiagnosticLogTest, ConcurrentWritersNeverMixTheirLines)
{
    CDiagnosticLog log;
    // The 16 MiB limit keeps all 8000 lines (about 48 bytes each, under 400 KB in all) clear of
    // the size limit.
    ASSERT_TRUE(log.Open(m_directory, {.LargestFile = 16 * 1024 * 1024}));
    constexpr int Writers = 4;
    constexpr int LinesEach = 2000;
    std::vector<std::thread> writers;
    for (int writer = 0; writer < Writers; ++writer)
    {
        // The lambda captures the log by reference. All threads are joined before the log goes out
        // of scope.
        writers.emplace_back(
            [&log, writer]
            {
                for (int i = 0; i < LinesEach; ++i)
                {
                    log.Write("writer " + std::to_string(writer) + " line " + std::to_string(i) + " end");
                }
            });
    }
    for (auto& writer : writers)
    {
        writer.join();
    }

    const auto lines = ReadLines(log.Path());
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(Writers * LinesEach));
    // Each line must be one stamp followed by one writer's complete text. Interleaved writes would
    // break this match or the line count.
    const std::regex whole(R"(\S+Z writer \d line \d+ end)");
    for (const std::string& line : lines)
    {
        ASSERT_TRUE(std::regex_match(line, whole)) << line;
    }
}

// An unset variable is nullopt, which is distinct from an empty string. Expected is the folder's
// string, empty when no folder can be derived.
struct CDirectoryCase
{
    const char* Name;
    std::optional<std::string> StateHome;
    std::optional<std::string> Home;
    std::string Expected;
};

class LogDirectoryTest : public testing::TestWithParam<CDirectoryCase>
{
protected:
    void SetUp() override
    {
        Keep("XDG_STATE_HOME", GetParam().StateHome);
        Keep("HOME", GetParam().Home);
    }
    void TearDown() override
    {
        for (const auto& [name, value] : m_saved)
        {
            // Variables are restored in the order they were saved, and one that was unset before
            // is unset again.
            value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
        }
    }

private:
    // The previous value is recorded before the variable is changed, so TearDown can put it back
    // or unset it.
    void Keep(const std::string& name, const std::optional<std::string>& value)
    {
        const char* previous = std::getenv(name.c_str());
        m_saved.emplace_back(name, previous ? std::optional<std::string>(previous) : std::nullopt);
        value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
    }

    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

TEST_P(LogDirectoryTest, FollowsTheXdgBaseDirectoryRules)
{
    EXPECT_EQ(Frelk::Log::DefaultLogDirectory().string(), GetParam().Expected);
}

// An absolute XDG_STATE_HOME is used as it is. A missing, empty or relative one falls back to
// HOME/.local/state, and with neither variable set the result is empty.
const CDirectoryCase DirectoryCases[] = {
    {"StateHome", "/var/state-home", "/home/u", "/var/state-home/frelk-os-update"},
    {"NoStateHome", std::nullopt, "/home/u", "/home/u/.local/state/frelk-os-update"},
    {"EmptyStateHome", "", "/home/u", "/home/u/.local/state/frelk-os-update"},
    {"RelativeStateHomeIsIgnored", "state", "/home/u", "/home/u/.local/state/frelk-os-update"},
    {"NeitherVariable", std::nullopt, std::nullopt, ""},
};

// Test names come from the Name field, so each must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Environments, LogDirectoryTest, testing::ValuesIn(DirectoryCases),
                         [](const auto& info) { return std::string(info.param.Name); });

} // namespace

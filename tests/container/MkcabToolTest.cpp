// Runs the mkcab executable as a user would and checks what it prints and returns.
#include "engine/BinFile.h"
#include "engine/CabFile.h"
#include "resources/CarriedImage.h"
#include "tests/container/ContainerTestData.h"
#include "tools/mkcab/FileIo.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

using testing::HasSubstr;

// ExitCode stays -1 when popen fails or when the process did not exit normally (for example when a
// signal killed it), so a test expecting 0, 1 or 2 fails in those cases too.
struct CRunResult
{
    int ExitCode = -1;
    std::string Output;
};

std::string Quoted(const std::string& text)
{
    // Single quotes make the shell pass a path that contains spaces as one argument.
    return "'" + text + "'";
}

// shellPrefix runs before mkcab in the same shell, to set limits for it.
CRunResult RunMkcab(const std::string& arguments, const std::string& shellPrefix = "")
{
    // "2>&1" sends mkcab's error stream into the same pipe, so usage and error texts land in
    // Output. The shell prefix goes first, so a command such as "ulimit -f 64; " applies to the
    // shell that then starts mkcab.
    const std::string command = shellPrefix + Quoted(FRELK_MKCAB_PATH) + " " + arguments + " 2>&1";
    CRunResult result;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
    {
        return result;
    }
    char buffer[4096];
    // fread returns 0 at end of stream or on error, which ends the loop; each pass appends exactly
    // the bytes that were read.
    while (std::size_t read = std::fread(buffer, 1, sizeof buffer, pipe))
    {
        result.Output.append(buffer, read);
    }
    const int status = pclose(pipe);
    // pclose gives the wait status of the shell. When mkcab is the shell's last command, that
    // status is mkcab's own exit code, which WEXITSTATUS extracts.
    result.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

class MkcabToolTest : public testing::Test
{
protected:
    std::string TempPath(const std::string& name) const
    {
        const auto* test = testing::UnitTest::GetInstance()->current_test_info();
        // The process id and the test name keep parallel test processes and different tests from
        // sharing a file in TempDir. current_test_info is only set while a test runs, so this may
        // only be called from test bodies.
        return testing::TempDir() + "mkcab_" + std::to_string(getpid()) + "_" + test->name() + "_" + name;
    }

    std::string WriteTemp(const std::string& name, std::span<const std::uint8_t> bytes)
    {
        const std::string path = TempPath(name);
        std::string error;
        // EXPECT rather than ASSERT, so the path is still returned and recorded after a failed
        // write; the test goes on and fails on later checks.
        EXPECT_TRUE(WriteWholeFile(path, bytes, error)) << error;
        m_files.push_back(path);
        return path;
    }

    // Only paths pushed into m_files are removed. std::remove on a path that was never created
    // just returns an error, which is ignored.
    void TearDown() override
    {
        for (const auto& path : m_files)
        {
            std::remove(path.c_str());
        }
    }

    std::vector<std::string> m_files;
};

// Each expected line is matched as a substring, and lines with a checksum stop at "0x" and resume
// after it, so the checksum values are not pinned. Entry 1 starts at 32 + 3380542 = 3380574, and
// 3380574 + 412788 = 3793362, the container size. CODE's data offset is 724 + 64640 = 65364, and
// ARM0 ends at 3379722 + 820 = 3380542, the size of entry 0.
TEST_F(MkcabToolTest, InfoOnTheCarriedContainerPrintsTheDocumentedNumbers)
{
    const std::string path = WriteTemp("carried.cab", CarriedContainer());
    const CRunResult run = RunMkcab("--info " + Quoted(path));
    EXPECT_EQ(run.ExitCode, 0) << run.Output;
    const char* expectedLines[] = {
        "container: 3793362 bytes\n",
        "entry 0: offset 32, size 3380542\n",
        "entry 1: offset 3380574, size 412788\n",
        "entry 2: offset 0, size 0 (empty)\n",
        "entry 3: offset 0, size 0 (empty)\n",
        "image in entry 0: version 100 (v1.00), build 534, format 1, header checksum 0x",
        ", 3 sections, check values match\n",
        "section 0 \"SRAM\": data offset 724, size 64640, load address 0x80000000, checksum 0x",
        "section 1 \"CODE\": data offset 65364, size 4156744, load address 0xC0000000, checksum 0x",
        ", compressed size 3314357, compressed checksum 0x",
        "section 2 \"ARM0\": data offset 3379722, size 820, load address 0xFFFF0020, checksum 0x",
        "image in entry 1: version 100 (v1.00), build 534",
        "result: valid, OS v1.00\n",
    };
    for (const char* line : expectedLines)
    {
        EXPECT_THAT(run.Output, HasSubstr(line));
    }
}

TEST_F(MkcabToolTest, InfoOnABrokenContainerFails)
{
    std::vector<std::uint8_t> broken(CarriedContainer().begin(), CarriedContainer().end());
    // Offset 100000 lies past CODE's data offset 65364 and within its 3314357 stored bytes, so
    // only CODE's check value changes.
    broken[100000] ^= 0x01; // inside the stored bytes of "CODE"
    const CRunResult brokenImage = RunMkcab("--info " + Quoted(WriteTemp("image.cab", broken)));
    EXPECT_EQ(brokenImage.ExitCode, 1);
    EXPECT_THAT(brokenImage.Output, HasSubstr("check values do not match"));
    EXPECT_THAT(brokenImage.Output,
                HasSubstr("result: ERROR: OS BinFile seems broken. Checksum does not match.\n"));

    // Entry 1 now starts at 32 + 3380541, one byte before entry 0 ends at 3380574, so the two
    // entries overlap. The flipped bit is still there, but the table error is reported.
    ContainerTest::WriteTable(broken, {{{32, 3380542}, {32 + 3380541, 412788}, {0, 0}, {0, 0}}});
    const CRunResult brokenTable = RunMkcab("--info " + Quoted(WriteTemp("table.cab", broken)));
    EXPECT_EQ(brokenTable.ExitCode, 1);
    EXPECT_THAT(brokenTable.Output, HasSubstr("result: ERROR: Resource CAB-file does not validate.\n"));
}

TEST_F(MkcabToolTest, InfoOnGarbageReportsWithoutCrashing)
{
    // Nine bytes are fewer than the 32-byte entry table, so the tool must report the length and
    // fail rather than read past the end.
    const std::vector<std::uint8_t> garbage = {0x00, 0x00, 0x00, 0x20, 0xFF, 0xFF, 0xFF, 0xF0, 0x01};
    const CRunResult run = RunMkcab("--info " + Quoted(WriteTemp("garbage.cab", garbage)));
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_THAT(run.Output, HasSubstr("container: 9 bytes (shorter than its 32-byte entry table)\n"));
    EXPECT_THAT(run.Output, HasSubstr("result: ERROR: Resource CAB-file does not validate.\n"));
}

TEST_F(MkcabToolTest, InfoOnAMissingFileFails)
{
    // TempPath alone creates nothing, so no file exists at this path.
    const CRunResult run = RunMkcab("--info " + Quoted(TempPath("missing.cab")));
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_THAT(run.Output, HasSubstr("cannot read"));
}

TEST_F(MkcabToolTest, CarriedModeWritesTheEmbeddedBytes)
{
    const std::string path = TempPath("generated.cab");
    // Pushed by hand because mkcab, not WriteTemp, creates the file.
    m_files.push_back(path);
    const CRunResult run = RunMkcab("--carried " + Quoted(path));
    ASSERT_EQ(run.ExitCode, 0) << run.Output;
    std::vector<std::uint8_t> written;
    std::string error;
    ASSERT_TRUE(ReadWholeFile(path, written, error)) << error;
    const auto carried = CarriedContainer();
    // The four-iterator form of std::equal also compares lengths, so a truncated or extended file
    // fails.
    EXPECT_TRUE(std::equal(written.begin(), written.end(), carried.begin(), carried.end()));
}

TEST_F(MkcabToolTest, BuildsAContainerFromSectionFiles)
{
    const std::vector<std::uint8_t> sram = {1, 2, 3, 4, 5};
    const std::vector<std::uint8_t> code = {9, 8, 7, 6, 5, 4, 3, 2, 1};
    const std::vector<std::uint8_t> codeStored = {0xAA, 0xBB, 0xCC};
    const std::string output = TempPath("built.cab");
    m_files.push_back(output);
    // The fourth field of CODE's --section gives its stored bytes apart from its 9 plain bytes,
    // which is why Size is 9 and CompressedSize is 3. 3221225472 is 0xC0000000 written in decimal,
    // so addresses are accepted in both forms. The second --image fills entry 1.
    const CRunResult run = RunMkcab(
        "--output " + Quoted(output) + " --image 101,7 --section " +
        Quoted("SRAM,0x80000000," + WriteTemp("sram", sram)) + " --section " +
        Quoted("CODE,3221225472," + WriteTemp("code", code) + "," + WriteTemp("code.z", codeStored)) +
        " --image 5,6 --section " + Quoted("CODE,0x10," + WriteTemp("code2", code)));
    ASSERT_EQ(run.ExitCode, 0) << run.Output;

    std::vector<std::uint8_t> container;
    std::string error;
    ASSERT_TRUE(ReadWholeFile(output, container, error)) << error;
    const CCabFile cab(container.data(), container.size());
    EXPECT_TRUE(cab.IsValid());
    EXPECT_TRUE(cab.IsEntryInUse(1));
    const auto image = cab.GetEntryBytes(0);
    const CBinFile bin(image.data(), image.size());
    EXPECT_TRUE(bin.Verify());
    EXPECT_EQ(bin.GetVersion(), 101);
    EXPECT_EQ(bin.GetBuild(), 7);
    ASSERT_EQ(bin.GetSectionCount(), 2);
    EXPECT_EQ(bin.GetSection(1).Size, code.size());
    EXPECT_EQ(bin.GetSection(1).CompressedSize, codeStored.size());
    EXPECT_EQ(bin.FindCodeLoadAddress(), 0xC0000000u);

    const CRunResult info = RunMkcab("--info " + Quoted(output));
    EXPECT_EQ(info.ExitCode, 0) << info.Output;
    // Version 101 shows as "v1.01", followed by its build.
    EXPECT_THAT(info.Output, HasSubstr("result: valid, OS v1.01, build 7\n"));
}

TEST_F(MkcabToolTest, BadUsageExitsWithTwo)
{
    // Each line either lacks something the tool requires or names an unknown option, so each must
    // end with exit code 2 and the usage text.
    const char* usages[] = {"",
                            "--info",
                            "--output x.cab",
                            "--output x.cab --section CODE,0,f",
                            "--output x.cab --image 1",
                            "--bogus x"};
    for (const char* arguments : usages)
    {
        const CRunResult run = RunMkcab(arguments);
        EXPECT_EQ(run.ExitCode, 2) << arguments;
        EXPECT_THAT(run.Output, HasSubstr("usage: mkcab")) << arguments;
    }
}

TEST_F(MkcabToolTest, MissingSectionFileFailsWithoutWriting)
{
    const std::string output = TempPath("never.cab");
    // The section file never exists. The arguments themselves parse, so this is exit code 1, not
    // 2, and no output file may appear.
    const CRunResult run = RunMkcab("--output " + Quoted(output) + " --image 1,1 --section " +
                                    Quoted("CODE,0," + TempPath("none")));
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_THAT(run.Output, HasSubstr("section CODE: cannot read " + TempPath("none")));
    EXPECT_NE(access(output.c_str(), F_OK), 0);
}

TEST_F(MkcabToolTest, UnknownOptionsAreNamed)
{
    const std::pair<const char*, const char*> cases[] = {
        {"--bogus x", "unknown option '--bogus'"},
        {"--info a.cab --verbose", "unknown option '--verbose'"},
        {"--output x.cab --image 1,1 --sektion CODE,0,f", "unknown option '--sektion'"},
        {"stray", "unexpected argument 'stray'"},
    };
    for (const auto& [arguments, expected] : cases)
    {
        const CRunResult run = RunMkcab(arguments);
        EXPECT_EQ(run.ExitCode, 2) << arguments;
        EXPECT_THAT(run.Output, HasSubstr("mkcab: " + std::string(expected) + "\n")) << arguments;
    }
}

// Inputs that are no container file: each is refused with one line naming it, without blocking on
// a FIFO or reading a device without end.
TEST_F(MkcabToolTest, InfoRefusesWhatIsNoContainerFile)
{
    const std::string fifo = TempPath("fifo");
    // The FIFO is put in m_files, so TearDown removes it the same way as a regular file.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    m_files.push_back(fifo);
    const std::string huge = TempPath("huge.cab");
    m_files.push_back(huge);
    {
        std::ofstream sparse(huge, std::ios::binary);
        // Seeking to LargestInputFile and writing one byte makes the file one byte over that size,
        // and on filesystems with sparse files no data blocks are allocated.
        sparse.seekp(static_cast<std::streamoff>(LargestInputFile));
        sparse.put('\0');
    }
    // The system temporary directory is a directory that surely exists.
    const std::string directory = std::filesystem::temp_directory_path().string();
    const std::pair<std::string, const char*> cases[] = {
        {directory, "it is a directory"},
        {fifo, "it is not a regular file"},
        {"/dev/zero", "it is not a regular file"},
        {huge, "it is larger than 64 MiB"},
        {"/proc/self/mem", "cannot read /proc/self/mem: "},
    };
    for (const auto& [path, reason] : cases)
    {
        const CRunResult run = RunMkcab("--info " + Quoted(path));
        EXPECT_EQ(run.ExitCode, 1) << path;
        EXPECT_THAT(run.Output, HasSubstr("mkcab: cannot read " + path)) << path;
        EXPECT_THAT(run.Output, HasSubstr(reason)) << path;
        // Exactly one newline means one line of output: no usage text and no partial report.
        EXPECT_EQ(std::count(run.Output.begin(), run.Output.end(), '\n'), 1) << run.Output;
    }
}

TEST_F(MkcabToolTest, SectionInputsAreCheckedLikeContainers)
{
    const std::string output = TempPath("never.cab");
    const CRunResult run =
        RunMkcab("--output " + Quoted(output) + " --image 1,1 --section " + Quoted("CODE,0,/dev/zero"));
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_THAT(run.Output,
                HasSubstr("mkcab: section CODE: cannot read /dev/zero: it is not a regular file\n"));
    EXPECT_NE(access(output.c_str(), F_OK), 0);
}

TEST_F(MkcabToolTest, AnImageWithoutSectionsIsNeverWritten)
{
    const std::string output = TempPath("empty.cab");
    // An --image with no --section must fail and leave no file behind.
    const CRunResult run = RunMkcab("--output " + Quoted(output) + " --image 100,1");
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_THAT(run.Output, HasSubstr("mkcab: an image needs at least one --section\n"));
    EXPECT_NE(access(output.c_str(), F_OK), 0);
}

// A write cut short (here by a file size limit, as a full disk would) keeps the previous container
// whole and leaves no partial file beside it.
TEST_F(MkcabToolTest, AFailedWriteLeavesThePreviousContainerWhole)
{
    // A directory of its own, so the entry count at the end sees only what this test and mkcab put
    // there.
    const std::string directory = TempPath("out");
    std::filesystem::create_directory(directory);
    const std::string output = directory + "/carried.cab";
    const std::vector<std::uint8_t> previous(1000, 0x5A);
    std::string error;
    ASSERT_TRUE(WriteWholeFile(output, previous, error)) << error;

    // "ulimit -f 64" caps the size of files the shell and mkcab may write to 64 blocks, far below
    // the carried container. "trap '' XFSZ" ignores SIGXFSZ, and an ignored signal stays ignored
    // across exec, so the oversized write fails with an error instead of killing mkcab.
    const CRunResult run = RunMkcab("--carried " + Quoted(output), "ulimit -f 64; trap '' XFSZ; ");
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_THAT(run.Output, HasSubstr("mkcab: cannot write " + output + ": "));
    std::vector<std::uint8_t> kept;
    ASSERT_TRUE(ReadWholeFile(output, kept, error)) << error;
    EXPECT_EQ(kept, previous);
    // Counting entries up to the default end iterator; only carried.cab may remain.
    const auto entries = std::distance(std::filesystem::directory_iterator(directory), {});
    EXPECT_EQ(entries, 1) << "a partial file was left beside the container";
    // The directory is not in m_files, so it is removed here. That happens only when the ASSERT
    // above passed.
    std::filesystem::remove_all(directory);
}

// A private node of the full device (1, 7), so that a fault cannot replace the system's /dev/full.
TEST_F(MkcabToolTest, AFullDeviceIsReportedAndKeptAsADevice)
{
    const std::string full = TempPath("full");
    // Creating a character device needs privilege, so the test is skipped without it.
    if (mknod(full.c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0)
    {
        GTEST_SKIP() << "cannot create a device node here (needs root)";
    }
    m_files.push_back(full);
    const CRunResult run = RunMkcab("--carried " + Quoted(full));
    EXPECT_EQ(run.ExitCode, 1);
    // Writes to the full device fail with ENOSPC, whose system text is "No space left on device".
    EXPECT_THAT(run.Output, HasSubstr("mkcab: cannot write " + full + ": No space left on device\n"));
    struct stat status = {};
    ASSERT_EQ(stat(full.c_str(), &status), 0);
    // If mkcab had replaced the output by renaming a new file over it, the node would now be a
    // regular file.
    EXPECT_TRUE(S_ISCHR(status.st_mode)) << "the device node was replaced by a file";
}

TEST_F(MkcabToolTest, ADirectoryAsOutputIsRefused)
{
    // TempDir is an existing directory, so it is refused as an output path.
    const CRunResult run = RunMkcab("--carried " + Quoted(testing::TempDir()));
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_THAT(run.Output, HasSubstr("it is a directory"));
}

TEST_F(MkcabToolTest, AWrittenContainerHasOrdinaryPermissions)
{
    const std::string output = TempPath("perm.cab");
    m_files.push_back(output);
    // The umask is fixed in the shell so the result does not depend on the runner's umask. Masking
    // with 0777 drops the file type bits before comparing against 0644.
    ASSERT_EQ(RunMkcab("--carried " + Quoted(output), "umask 022; ").ExitCode, 0);
    struct stat status = {};
    ASSERT_EQ(stat(output.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0644u);
}

} // namespace

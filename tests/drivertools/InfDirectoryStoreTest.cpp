// INF files with the Windows rules: which files are opened, and the failures that end the check.
#include "external/drivertools/inf/InfDirectoryStore.h"

#include "external/drivertools/include/DriverVersionCheck.h"
#include "tests/drivertools/DriverToolsTestSupport.h"

#include <gtest/gtest.h>
#include <set>

namespace
{

using DriverTools::EDriverCheckResult;

// Written into the fixture texts; it matters only that it equals the identifier the check searches
// for.
const std::string Identifier = "{C74E1B80-41C8-4226-9145-489278ADC089}";

// Reads through to the files and remembers which were opened; one file can be made to fail.
class CRecordingReader final : public DriverTools::ITextFileReader
{
public:
    // A file is recorded before the failure test, so a file made to fail still counts as opened.
    std::optional<std::string> Read(const std::filesystem::path& path, int& systemError) override
    {
        Opened.insert(path.filename().string());
        if (path.filename() == Failing)
        {
            // Sets a permission error code in systemError, which the store then quotes in its
            // diagnostic.
            systemError = EACCES;
            return std::nullopt;
        }
        return m_files.Read(path, systemError);
    }

    std::set<std::string> Opened;
    std::string Failing;

private:
    DriverTools::CTextFileReader m_files;
};

// An INF with the OriginalName comment, a [Version] section holding DriverVer, and body appended
// after it.
std::string Inf(const std::string& originalName, const std::string& driverVer, const std::string& body)
{
    return "; OriginalName = " + originalName +
           "\n[Version]\nSignature=\"$Windows NT$\"\nDriverVer=" + driverVer + "\n" + body;
}

class InfDirectoryStoreTest : public testing::Test
{
protected:
    // Store and check are rebuilt per call over the scratch directory, against packaged date
    // 09/03/2024.
    EDriverCheckResult Check()
    {
        DriverTools::CInfDirectoryStore store(m_scratch.Path(), m_reader, m_diagnostics);
        DriverTools::CDriverVersionCheck check(store, m_diagnostics, {"ostrelwinusb.inf", Identifier});
        return check.CheckDriverVersion("09/03/2024");
    }

    DriverToolsTest::CScratchDirectory m_scratch;
    DriverToolsTest::CRecordedDiagnostics m_diagnostics;
    CRecordingReader m_reader;
    // A counted copy dated after the packaged date, with the identifier in [Strings].
    const std::string m_newerCopy =
        Inf("ostrelwinusb.inf", "10/01/2024", "[Strings]\nGuid=\"" + Identifier + "\"\n");
};

// Only the lowercase oem4.inf, the older copy, is read. The plain name and the OEM7 and Oem8
// spellings are passed over even though they hold newer copies, so the result is Recommend.
TEST_F(InfDirectoryStoreTest, AFileWithoutOemInItsNameIsNeverOpened)
{
    m_scratch.Write("ostrelwinusb.inf", m_newerCopy);
    m_scratch.Write("OEM7.inf", m_newerCopy);
    m_scratch.Write("Oem8.INF", m_newerCopy);
    m_scratch.Write("oem4.inf",
                    Inf("ostrelwinusb.inf", "08/30/2024", "[Strings]\nGuid=\"" + Identifier + "\"\n"));

    EXPECT_EQ(Check(), EDriverCheckResult::Recommend) << m_diagnostics.All();
    EXPECT_EQ(m_reader.Opened, std::set<std::string>{"oem4.inf"});
}

// The .INF extension matches without case; .pnf and .inf.bak files are not listed at all.
TEST_F(InfDirectoryStoreTest, OnlyInfFilesAreListedAndTheExtensionIgnoresCase)
{
    m_scratch.Write("oem3.pnf", "binary");
    m_scratch.Write("oem4.INF", m_newerCopy);
    m_scratch.Write("oem5.inf.bak", m_newerCopy);

    EXPECT_EQ(Check(), EDriverCheckResult::UpToDate) << m_diagnostics.All();
    EXPECT_EQ(m_reader.Opened, std::set<std::string>{"oem4.INF"});
}

// oem3.inf is newer but has the identifier only in a comment, so it is skipped with a diagnostic.
// oem4.inf's identifier in a later section counts, so its older date decides.
TEST_F(InfDirectoryStoreTest, TheIdentifierCountsInAnySectionButNotInAComment)
{
    m_scratch.Write("oem3.inf",
                    Inf("ostrelwinusb.inf", "10/01/2024", "; " + Identifier + "\n[Strings]\nx=1\n"));
    m_scratch.Write("oem4.inf", Inf("ostrelwinusb.inf", "08/30/2024",
                                    "[A]\n[B]\nx=1\n[Dev_AddReg]\nHKR,,DeviceInterfaceGUIDs,0x10000,\"" +
                                        Identifier + "\"\n"));

    EXPECT_EQ(Check(), EDriverCheckResult::Recommend);
    EXPECT_TRUE(m_diagnostics.Contains("Installed version of ostrelwinusb.inf: 30-08-2024"))
        << m_diagnostics.All();
    EXPECT_TRUE(m_diagnostics.Contains("Identifier " + Identifier + " not found in INF file oem3.inf\n"));
}

// A listed oem file with no OriginalName comment ends the check with ENODATA, followed by a second
// line for the whole lookup.
TEST_F(InfDirectoryStoreTest, AnOemFileWithoutOriginalNameFailsTheCheck)
{
    m_scratch.Write("oem3.inf", "[Version]\nDriverVer=10/01/2024\n");

    EXPECT_EQ(Check(), EDriverCheckResult::Failed);
    EXPECT_EQ(m_diagnostics.All(), "Unable to retreive original file information from oem3.inf. Error " +
                                       std::to_string(ENODATA) +
                                       "\nUnable to get device IDs from INF file\n");
}

// A read failure ends the check, and the diagnostic carries the reader's error code.
TEST_F(InfDirectoryStoreTest, AnOemFileThatCannotBeOpenedFailsTheCheck)
{
    m_scratch.Write("oem3.inf", m_newerCopy);
    m_reader.Failing = "oem3.inf";

    EXPECT_EQ(Check(), EDriverCheckResult::Failed);
    EXPECT_EQ(m_diagnostics.All(), "Invalid handle value. Error " + std::to_string(EACCES) +
                                       "\nUnable to get device IDs from INF file\n");
}

// DriverVer found only under [Strings] fails the check; this message, unlike the others, has no
// trailing newline.
TEST_F(InfDirectoryStoreTest, DriverVerOutsideTheVersionSectionFailsTheCheck)
{
    m_scratch.Write("oem3.inf", "; OriginalName = ostrelwinusb.inf\n[Version]\nSignature=\"$Windows NT$\"\n"
                                "[Strings]\nDriverVer=10/01/2024\nGuid=\"" +
                                    Identifier + "\"\n");

    EXPECT_EQ(Check(), EDriverCheckResult::Failed);
    EXPECT_EQ(m_diagnostics.All(),
              "Unable to call SetupQueryInfVersionInformation. Error " + std::to_string(ENODATA));
}

// A nonexistent directory fails before any file is read, giving the two lines below.
TEST_F(InfDirectoryStoreTest, AMissingInfDirectoryFailsTheCheck)
{
    DriverTools::CInfDirectoryStore store(m_scratch.Path() / "missing", m_reader, m_diagnostics);
    DriverTools::CDriverVersionCheck check(store, m_diagnostics, {"ostrelwinusb.inf", Identifier});

    EXPECT_EQ(check.CheckDriverVersion("09/03/2024"), EDriverCheckResult::Failed);
    EXPECT_EQ(m_diagnostics.All(), "Failed getting INF file list\nUnable to get device IDs from INF file\n");
}

// oem12.inf comes before oem3.inf, as in a text sort, and oem4.inf is left out because its
// OriginalName names another package.
TEST_F(InfDirectoryStoreTest, FindPackageInfsGivesTheCopiesInListOrder)
{
    m_scratch.Write("oem12.inf", m_newerCopy);
    m_scratch.Write("oem3.inf", m_newerCopy);
    m_scratch.Write("oem4.inf", Inf("other.inf", "10/01/2024", "[Strings]\nGuid=\"" + Identifier + "\"\n"));
    DriverTools::CInfDirectoryStore store(m_scratch.Path(), m_reader, m_diagnostics);
    DriverTools::CDriverVersionCheck check(store, m_diagnostics, {"ostrelwinusb.inf", Identifier});

    EXPECT_EQ(check.FindPackageInfs(), (std::vector<std::string>{"oem12.inf", "oem3.inf"}));
}

} // namespace

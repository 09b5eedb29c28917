// The udev rules directories as the Linux store of installed package files.
#include "external/drivertools/linux/UdevRulesStore.h"

#include "external/drivertools/include/CarriedPackage.h"
#include "external/drivertools/include/DriverVersionCheck.h"
#include "frelk/BuildSettings.h"
#include "tests/drivertools/DriverToolsTestSupport.h"

#include <gtest/gtest.h>

namespace
{

using DriverTools::EDriverCheckResult;

class UdevRulesStoreTest : public testing::Test
{
protected:
    // Names are taken relative to the scratch root, and their order is the order of precedence
    // under test.
    DriverTools::CUdevRulesStore MakeStore(const std::vector<std::string>& directories)
    {
        std::vector<std::filesystem::path> paths;
        for (const std::string& directory : directories)
        {
            paths.push_back(m_scratch.Path() / directory);
        }
        return DriverTools::CUdevRulesStore(paths, m_reader, m_diagnostics);
    }

    // Runs the full version check for the carried rules file against the packaged date.
    EDriverCheckResult Check(DriverTools::CUdevRulesStore& store)
    {
        DriverTools::CDriverVersionCheck check(
            store, m_diagnostics,
            {std::string(DriverTools::CarriedRulesFileName()), DriverTools::DriverInterfaceGuid()});
        return check.CheckDriverVersion(Frelk::Settings::PackagedDriverDate);
    }

    // Gives the absolute string form that `ListFiles` returns.
    std::string Path(const std::string& relative) const { return (m_scratch.Path() / relative).string(); }

    DriverToolsTest::CScratchDirectory m_scratch;
    DriverToolsTest::CRecordedDiagnostics m_diagnostics;
    DriverTools::CTextFileReader m_reader;
    const std::string m_name = std::string(DriverTools::CarriedRulesFileName());
};

TEST_F(UdevRulesStoreTest, TheCarriedRulesFileIsAnUpToDateCopy)
{
    m_scratch.Write("etc/" + m_name, DriverTools::CarriedRulesText());
    auto store = MakeStore({"etc", "usr-lib"});

    EXPECT_EQ(Check(store), EDriverCheckResult::UpToDate) << m_diagnostics.All();
}

// Directories keep the given order and the files in each are sorted by name. The missing directory
// is skipped without a diagnostic.
TEST_F(UdevRulesStoreTest, ListsTheDirectoriesInTheirOrderAndEachInNameOrder)
{
    m_scratch.Write("usr-lib/60-b.rules", "");
    m_scratch.Write("usr-lib/50-a.rules", "");
    m_scratch.Write("etc/99-z.rules", "");
    auto store = MakeStore({"etc", "missing", "usr-lib"});

    EXPECT_EQ(store.ListFiles(), (std::vector<std::string>{Path("etc/99-z.rules"), Path("usr-lib/50-a.rules"),
                                                           Path("usr-lib/60-b.rules")}));
    EXPECT_TRUE(m_diagnostics.Lines.empty());
}

// Neither a missing path nor a regular file counts as a rules directory. With no copy found the
// result is Recommend, not Failed.
TEST_F(UdevRulesStoreTest, NoRulesDirectoriesMeansNoCopy)
{
    m_scratch.Write("a-file", "");
    auto store = MakeStore({"missing", "a-file"});

    EXPECT_EQ(Check(store), EDriverCheckResult::Recommend) << m_diagnostics.All();
}

TEST_F(UdevRulesStoreTest, ADirectoryReachedTwiceThroughALinkIsListedOnce)
{
    m_scratch.Write("usr/lib/udev/rules.d/" + m_name, DriverTools::CarriedRulesText());
    // The relative target "usr/lib" is resolved from the link's own directory, the scratch root,
    // so both entries name the same directory.
    std::filesystem::create_directory_symlink("usr/lib", m_scratch.Path() / "lib");
    auto store = MakeStore({"usr/lib/udev/rules.d", "lib/udev/rules.d"});

    EXPECT_EQ(store.ListFiles(), std::vector<std::string>{Path("usr/lib/udev/rules.d/" + m_name)});
}

TEST_F(UdevRulesStoreTest, ADirectoryThatCannotBeListedFailsTheCheck)
{
    // The link points at itself, so listing fails with ELOOP. The check then fails and logs both
    // the listing error and the version check's own line.
    std::filesystem::create_directory_symlink("loop", m_scratch.Path() / "loop");
    auto store = MakeStore({"loop"});

    EXPECT_EQ(Check(store), EDriverCheckResult::Failed);
    EXPECT_EQ(m_diagnostics.All(), "Unable to list udev rules directory " + Path("loop") + ". Error " +
                                       std::to_string(ELOOP) + "\nUnable to get device IDs from INF file\n");
}

TEST_F(UdevRulesStoreTest, ACopyThatCannotBeReadFailsTheCheck)
{
    // A directory bearing the rules file's name cannot be read as a file (EISDIR), which makes the
    // check fail.
    std::filesystem::create_directories(m_scratch.Path() / "etc" / m_name);
    auto store = MakeStore({"etc"});

    EXPECT_EQ(Check(store), EDriverCheckResult::Failed);
    EXPECT_TRUE(m_diagnostics.Contains("Unable to read " + Path("etc/" + m_name) + ". Error " +
                                       std::to_string(EISDIR) + "\n"))
        << m_diagnostics.All();
}

TEST_F(UdevRulesStoreTest, AMaskedRuleIsNoCopy)
{
    std::filesystem::create_directories(m_scratch.Path() / "etc");
    // A link to /dev/null masks a udev rule of that name, so it counts as no copy.
    std::filesystem::create_symlink("/dev/null", m_scratch.Path() / "etc" / m_name);
    auto store = MakeStore({"etc"});

    EXPECT_EQ(Check(store), EDriverCheckResult::Recommend) << m_diagnostics.All();
}

// The later copy of 50-a.rules is hidden, while 60-b.rules, found only in usr-lib, stays listed.
TEST_F(UdevRulesStoreTest, ANameInAnEarlierDirectoryHidesTheSameNameLater)
{
    m_scratch.Write("etc/50-a.rules", "");
    m_scratch.Write("usr-lib/50-a.rules", "");
    m_scratch.Write("usr-lib/60-b.rules", "");
    auto store = MakeStore({"etc", "usr-lib"});

    EXPECT_EQ(store.ListFiles(),
              (std::vector<std::string>{Path("etc/50-a.rules"), Path("usr-lib/60-b.rules")}));
}

// Replaces the text between "DriverVer=" and the next comma: with "01/15/2020",
// "DriverVer=09/03/2024,4.08" becomes "DriverVer=01/15/2020,4.08". The carried text must contain
// the key.
std::string RulesTextDated(const std::string& date)
{
    std::string text(DriverTools::CarriedRulesText());
    const std::string key = "DriverVer=";
    const auto start = text.find(key) + key.size();
    return text.replace(start, text.find(',', start) - start, date);
}

// Where the package's copy (in the packages' directory) and a copy the program installed earlier
// (in /etc) meet, the one udev reads decides.
struct CInstalledCopiesCase
{
    const char* Name;
    // Each pair is a directory under the scratch root and the date to write into that copy.
    std::vector<std::pair<std::string, std::string>> Copies; // directory, DriverVer date
    EDriverCheckResult Expected;
};

// An older copy in etc or run hides a current packaged copy and gives Recommend. A current copy in
// etc over an older package gives UpToDate.
const CInstalledCopiesCase InstalledCopiesCases[] = {
    {"PackagedRuleOnly", {{"usr-lib", Frelk::Settings::PackagedDriverDate}}, EDriverCheckResult::UpToDate},
    {"OlderCopyInEtcHidesThePackagedRule",
     {{"etc", "01/15/2020"}, {"usr-lib", Frelk::Settings::PackagedDriverDate}},
     EDriverCheckResult::Recommend},
    {"CurrentCopyInEtcOverAnOlderPackage",
     {{"etc", Frelk::Settings::PackagedDriverDate}, {"usr-lib", "01/15/2020"}},
     EDriverCheckResult::UpToDate},
    {"OlderCopyInRunHidesThePackagedRule",
     {{"run", "01/15/2020"}, {"usr-lib", Frelk::Settings::PackagedDriverDate}},
     EDriverCheckResult::Recommend},
    {"OlderPackagedRuleOnly", {{"usr-lib", "01/15/2020"}}, EDriverCheckResult::Recommend},
};

class InstalledCopiesTest : public UdevRulesStoreTest,
                            public testing::WithParamInterface<CInstalledCopiesCase>
{
};

TEST_P(InstalledCopiesTest, TheCopyThatUdevReadsDecides)
{
    for (const auto& [directory, date] : GetParam().Copies)
    {
        m_scratch.Write(directory + "/" + m_name, RulesTextDated(date));
    }
    // The order etc, run, usr-lib makes the earliest directory holding a copy the one that
    // decides.
    auto store = MakeStore({"etc", "run", "usr-lib"});

    EXPECT_EQ(Check(store), GetParam().Expected) << m_diagnostics.All();
}

INSTANTIATE_TEST_SUITE_P(Copies, InstalledCopiesTest, testing::ValuesIn(InstalledCopiesCases),
                         [](const auto& info) { return std::string(info.param.Name); });

struct CDriverVerCase
{
    const char* Text;
    std::optional<std::string> Value;
};

// Lets gtest show the case's text in failure messages.
void PrintTo(const CDriverVerCase& testCase, std::ostream* out)
{
    *out << testCase.Text;
}

class UdevDriverVerTest : public UdevRulesStoreTest, public testing::WithParamInterface<CDriverVerCase>
{
};

TEST_P(UdevDriverVerTest, TakesTheFirstDriverVerLineCommentedOrNot)
{
    const std::string file = m_scratch.Write("etc/" + m_name, GetParam().Text).string();
    auto store = MakeStore({"etc"});

    EXPECT_EQ(store.DriverVer(file), GetParam().Value);
    EXPECT_EQ(m_diagnostics.Lines.empty(), GetParam().Value.has_value()) << m_diagnostics.All();
}

// The key must start the line after optional spaces and `#`, in exact case, followed by optional
// spaces and `=`. The value is trimmed, including a trailing `\r`. When two lines match, the first
// one wins.
INSTANTIATE_TEST_SUITE_P(
    Lines, UdevDriverVerTest,
    testing::Values(CDriverVerCase{"# DriverVer=09/03/2024,4.08.0.0\n", "09/03/2024,4.08.0.0"},
                    CDriverVerCase{"#DriverVer = 09/03/2024 \r\n", "09/03/2024"},
                    CDriverVerCase{"  DriverVer=01/02/2003", "01/02/2003"},
                    CDriverVerCase{"# x\n# DriverVer=1/2/2003\n# DriverVer=4/5/2006\n", "1/2/2003"},
                    CDriverVerCase{"# driverver=09/03/2024\n", std::nullopt},
                    CDriverVerCase{"# DriverVersion=09/03/2024\n", std::nullopt},
                    CDriverVerCase{"# The DriverVer=09/03/2024\n", std::nullopt},
                    CDriverVerCase{"", std::nullopt}));

} // namespace

// The version check against fixture directories, once over udev rules files and once over INF
// files with the Windows rules: which files count as installed copies and which date wins.
#include "external/drivertools/include/DriverVersionCheck.h"

#include "external/drivertools/include/CarriedPackage.h"
#include "external/drivertools/inf/InfDirectoryStore.h"
#include "external/drivertools/linux/UdevRulesStore.h"
#include "tests/drivertools/DriverToolsTestSupport.h"

#include <gtest/gtest.h>
#include <memory>

namespace
{

using DriverTools::EDriverCheckResult;
using DriverToolsTest::CRecordedDiagnostics;
using DriverToolsTest::CScratchDirectory;

// The packaged date every check compares against; diagnostics show it as 03-09-2024.
constexpr const char* PackagedDate = "09/03/2024";
// The identifier the fixture writes into counted copies and the check searches for.
const std::string Identifier = DriverTools::DriverInterfaceGuid();

// One file as the fixture installs it. Name: the name it was installed under.
struct CInstalledFile
{
    std::string Name;
    std::optional<std::string> DriverVer;
    // When false, the udev form omits the identifier comment and the INF form writes a different
    // GUID, so the check must skip the file.
    bool WithIdentifier = true;
};

// A system with package files installed, in one of the two store forms.
class CFixtureSystem
{
public:
    virtual std::string PackageName() const = 0;
    // index tells the files apart where the form needs it.
    virtual void Install(std::size_t index, const CInstalledFile& file) = 0;
    virtual DriverTools::IPackageStore& Store() = 0;

    virtual ~CFixtureSystem() = default;

    // Base members are constructed before any derived member, so the derived stores can take
    // Scratch.Path(), Reader and Diagnostics in their initialisers.
    CScratchDirectory Scratch;
    CRecordedDiagnostics Diagnostics;
    DriverTools::CTextFileReader Reader;
};

class CUdevSystem final : public CFixtureSystem
{
public:
    // Two rules directories under the scratch root; Install puts even indexes in etc and odd ones
    // in usr-lib.
    CUdevSystem() : m_store({Scratch.Path() / "etc", Scratch.Path() / "usr-lib"}, Reader, Diagnostics) {}

    std::string PackageName() const override { return std::string(DriverTools::CarriedRulesFileName()); }

    // Files alternate between the two directories, so that copies of one name can coexist.
    void Install(std::size_t index, const CInstalledFile& file) override
    {
        // In the rules form, the identifier and DriverVer are carried as comment lines above the
        // rule.
        std::string text = "# Frelk Solen 3\n";
        if (file.WithIdentifier)
        {
            text += "# DriverInterfaceGuid=" + Identifier + "\n";
        }
        if (file.DriverVer)
        {
            text += "# DriverVer=" + *file.DriverVer + "\n";
        }
        text += "SUBSYSTEM==\"usb\", ATTR{idVendor}==\"3d1f\", TAG+=\"uaccess\"\n";
        // Index 0 goes to etc and 1 to usr-lib, so two same-named copies listed next to each other
        // land in different directories.
        Scratch.Write(std::filesystem::path(index % 2 == 0 ? "etc" : "usr-lib") / file.Name, text);
    }

    DriverTools::IPackageStore& Store() override { return m_store; }

private:
    DriverTools::CUdevRulesStore m_store;
};

class CInfSystem final : public CFixtureSystem
{
public:
    // The scratch root itself serves as the INF directory.
    CInfSystem() : m_store(Scratch.Path(), Reader, Diagnostics) {}

    std::string PackageName() const override { return "ostrelwinusb.inf"; }

    // Windows names installed packages oem<N>.inf and remembers the original name.
    void Install(std::size_t index, const CInstalledFile& file) override
    {
        // The OriginalName comment is how the store ties an oem file to a package name.
        std::string text = "; OriginalName = " + file.Name + "\n[Version]\nSignature=\"$Windows NT$\"\n";
        if (file.DriverVer)
        {
            text += "DriverVer = " + *file.DriverVer + "\n";
        }
        text += "[Dev_AddReg]\nHKR,,DeviceInterfaceGUIDs,0x10000,\"";
        text += file.WithIdentifier ? Identifier : std::string("{00000000-0000-0000-0000-000000000000}");
        text += "\"\n";
        // Index 0 becomes oem3.inf, 1 becomes oem4.inf, and so on; the case's file name survives
        // only in the OriginalName comment.
        Scratch.Write("oem" + std::to_string(index + 3) + ".inf", text);
    }

    DriverTools::IPackageStore& Store() override { return m_store; }

private:
    DriverTools::CInfDirectoryStore m_store;
};

enum class EStoreForm
{
    UdevRules,
    Inf,
};

// Each test gets a fresh system with its own scratch directory.
std::unique_ptr<CFixtureSystem> MakeSystem(EStoreForm form)
{
    if (form == EStoreForm::UdevRules)
    {
        return std::make_unique<CUdevSystem>();
    }
    return std::make_unique<CInfSystem>();
}

// Stands for the package's own file name; "Upper" for it in capitals, "Other" for another package.
enum class EName
{
    Package,
    Upper,
    Other,
};

// A file a case installs, named after the package.
struct CCaseFile
{
    // Resolved against the form's package name by NameOf when the file is installed.
    EName Name;
    std::optional<std::string> DriverVer;
    bool WithIdentifier = true;
};

// When InstalledDate is null, as for the Failed cases, the installed-version diagnostic is not
// checked.
struct CCheckCase
{
    const char* Name;
    std::vector<CCaseFile> Files;
    EDriverCheckResult Expected;
    // The installed date the diagnostic reports, when the check completes.
    const char* InstalledDate = nullptr;
};

void PrintTo(const CCheckCase& testCase, std::ostream* out)
{
    *out << testCase.Name;
}

// For a package named "a.inf", Upper gives "A.INF" and Other gives "other-a.inf". The cast to
// unsigned char keeps toupper defined for bytes above 127.
std::string NameOf(EName name, const std::string& packageName)
{
    std::string text = packageName;
    if (name == EName::Upper)
    {
        std::transform(text.begin(), text.end(), text.begin(),
                       [](unsigned char c) { return std::toupper(c); });
    }
    return name == EName::Other ? "other-" + text : text;
}

class DriverVersionCheckTest : public testing::TestWithParam<std::tuple<EStoreForm, CCheckCase>>
{
protected:
    // Built in the constructor, where GetParam is available; the store form picks which system is
    // made.
    DriverVersionCheckTest() : m_system(MakeSystem(std::get<0>(GetParam()))) {}

    std::unique_ptr<CFixtureSystem> m_system;
};

TEST_P(DriverVersionCheckTest, FindsTheLatestInstalledCopy)
{
    const CCheckCase& testCase = std::get<1>(GetParam());
    // Only exact-name copies count here; Upper and Other files never become copies of the package.
    const auto packageCopies =
        std::count_if(testCase.Files.begin(), testCase.Files.end(),
                      [](const CCaseFile& file) { return file.Name == EName::Package; });
    // Cases with several package copies therefore run only in the INF form, where each copy gets
    // its own oem file name.
    if (std::get<0>(GetParam()) == EStoreForm::UdevRules && packageCopies > 1)
    {
        GTEST_SKIP()
            << "udev reads only the first file of a name; UdevRulesStoreTest covers copies that meet";
    }
    for (std::size_t i = 0; i < testCase.Files.size(); ++i)
    {
        const CCaseFile& file = testCase.Files[i];
        // Install order follows the case's list, so a file's position decides its directory or oem
        // number.
        m_system->Install(i,
                          {NameOf(file.Name, m_system->PackageName()), file.DriverVer, file.WithIdentifier});
    }
    // The check is built only after the fixture files exist; it matches on package name and
    // identifier.
    DriverTools::CDriverVersionCheck check(m_system->Store(), m_system->Diagnostics,
                                           {m_system->PackageName(), Identifier});

    // The recorded diagnostics are printed on mismatch to show which files were read.
    EXPECT_EQ(check.CheckDriverVersion(PackagedDate), testCase.Expected) << m_system->Diagnostics.All();
    if (testCase.InstalledDate)
    {
        // The line pairs the installed date with the packaged one, both day-month-year, e.g.
        // "Installed version of <name>: 30-08-2024, Packaged version: 03-09-2024\n".
        EXPECT_TRUE(m_system->Diagnostics.Contains("Installed version of " + m_system->PackageName() + ": " +
                                                   testCase.InstalledDate +
                                                   ", Packaged version: 03-09-2024\n"))
            << m_system->Diagnostics.All();
    }
}

// An installed date equal to or after the packaged date gives UpToDate. An older date, or no
// counted copy (reported as 01-01-1900), gives Recommend. A counted copy whose DriverVer is
// missing or unparsable gives Failed. With two copies the later date wins in either order:
// 01/15/2020 and 10/01/2024 give 01-10-2024. A newer copy without the identifier is ignored, so
// beside an 08/30/2024 copy the result is 30-08-2024 and Recommend.
const CCheckCase CheckCases[] = {
    {"NoCopy", {}, EDriverCheckResult::Recommend, "01-01-1900"},
    {"SameDate", {{EName::Package, "09/03/2024,4.08.0.0"}}, EDriverCheckResult::UpToDate, "03-09-2024"},
    {"OneDayOlder", {{EName::Package, "09/02/2024,4.08.0.0"}}, EDriverCheckResult::Recommend, "02-09-2024"},
    {"Older", {{EName::Package, "08/30/2024,4.07.0.0"}}, EDriverCheckResult::Recommend, "30-08-2024"},
    {"Newer", {{EName::Package, "10/01/2024,4.09.0.0"}}, EDriverCheckResult::UpToDate, "01-10-2024"},
    {"LaterOfTwoCounts",
     {{EName::Package, "01/15/2020,3.00.0.0"}, {EName::Package, "10/01/2024,4.09.0.0"}},
     EDriverCheckResult::UpToDate,
     "01-10-2024"},
    {"LaterOfTwoCountsInEitherOrder",
     {{EName::Package, "10/01/2024,4.09.0.0"}, {EName::Package, "01/15/2020,3.00.0.0"}},
     EDriverCheckResult::UpToDate,
     "01-10-2024"},
    {"TwoOlderCopies",
     {{EName::Package, "01/15/2020,3.00.0.0"}, {EName::Package, "08/30/2024,4.07.0.0"}},
     EDriverCheckResult::Recommend,
     "30-08-2024"},
    {"UnparsableDate", {{EName::Package, "%DriverDate%,4.08.0.0"}}, EDriverCheckResult::Failed},
    {"NoDriverVer", {{EName::Package, std::nullopt}}, EDriverCheckResult::Failed},
    {"NameInCapitalsIsNoCopy",
     {{EName::Upper, "10/01/2024,4.09.0.0"}},
     EDriverCheckResult::Recommend,
     "01-01-1900"},
    {"CopyWithoutIdentifierIsNotCounted",
     {{EName::Package, "10/01/2024,4.09.0.0", false}},
     EDriverCheckResult::Recommend,
     "01-01-1900"},
    {"CopyWithoutIdentifierBesideACopy",
     {{EName::Package, "10/01/2024,4.09.0.0", false}, {EName::Package, "08/30/2024,4.07.0.0"}},
     EDriverCheckResult::Recommend,
     "30-08-2024"},
    {"OtherPackagesAreNotRead",
     {{EName::Other, "12/31/2030"}, {EName::Other, "no date"}, {EName::Other, std::nullopt}},
     EDriverCheckResult::Recommend,
     "01-01-1900"},
};

// Every case runs in both forms; the generated name is the form prefix plus the case name, e.g.
// "InfSameDate", so case names must stay valid identifiers.
INSTANTIATE_TEST_SUITE_P(Cases, DriverVersionCheckTest,
                         testing::Combine(testing::Values(EStoreForm::UdevRules, EStoreForm::Inf),
                                          testing::ValuesIn(CheckCases)),
                         [](const auto& info)
                         {
                             return std::string(std::get<0>(info.param) == EStoreForm::UdevRules ? "Udev"
                                                                                                 : "Inf") +
                                    std::get<1>(info.param).Name;
                         });

class DriverVersionCheckDiagnosticsTest : public testing::TestWithParam<EStoreForm>
{
protected:
    // m_check is declared after m_system and so is built after it, when m_system->Store() already
    // exists; swapping the two declarations would dereference an empty pointer.
    DriverVersionCheckDiagnosticsTest()
        : m_system(MakeSystem(GetParam())),
          m_check(m_system->Store(), m_system->Diagnostics, {m_system->PackageName(), Identifier})
    {
    }

    std::unique_ptr<CFixtureSystem> m_system;
    DriverTools::CDriverVersionCheck m_check;
};

TEST_P(DriverVersionCheckDiagnosticsTest, NamesTheCopyWithoutIdentifier)
{
    // A single package copy, written without the identifier.
    m_system->Install(0, {m_system->PackageName(), "09/03/2024", false});

    // FindPackageInfs lists only counted copies, so it is empty here. In both forms, the one
    // diagnostic names the skipped file with the words "INF file".
    ASSERT_EQ(m_check.FindPackageInfs(), std::vector<std::string>{});
    ASSERT_EQ(m_system->Diagnostics.Lines.size(), 1u);
    EXPECT_TRUE(
        m_system->Diagnostics.Lines[0].starts_with("Identifier " + Identifier + " not found in INF file "));
}

TEST_P(DriverVersionCheckDiagnosticsTest, UnparsableInstalledDateIsReportedWithItsValue)
{
    m_system->Install(0, {m_system->PackageName(), "2024-09-03,4.08.0.0"});

    // The whole installed value is quoted in the failure, version part after the comma included.
    EXPECT_EQ(m_check.CheckDriverVersion(PackagedDate), EDriverCheckResult::Failed);
    EXPECT_EQ(m_system->Diagnostics.All(), "Unable to format wstring 2024-09-03,4.08.0.0 to date time\n");
}

TEST_P(DriverVersionCheckDiagnosticsTest, UnparsablePackagedDateFailsAfterTheSearch)
{
    m_system->Install(0, {m_system->PackageName(), "09/03/2024"});

    // Only the packaged text's parse failure is recorded; no installed-version line appears even
    // though a copy exists.
    EXPECT_EQ(m_check.CheckDriverVersion("2024-09-03"), EDriverCheckResult::Failed);
    EXPECT_EQ(m_system->Diagnostics.All(), "Unable to format wstring 2024-09-03 to date time\n");
}

INSTANTIATE_TEST_SUITE_P(Forms, DriverVersionCheckDiagnosticsTest,
                         testing::Values(EStoreForm::UdevRules, EStoreForm::Inf),
                         [](const auto& info)
                         { return info.param == EStoreForm::UdevRules ? "Udev" : "Inf"; });

} // namespace

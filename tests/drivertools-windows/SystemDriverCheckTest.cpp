// The driver check as the Windows program assembles it, over a stand-in Windows folder without the
// package: with a signed package it recommends it and runs the stand-in installer when the user
// agrees; without a signed catalog it offers nothing.
#include "external/drivertools/windows/SystemDriverCheck.h"

#include "external/log/DiagnosticLog.h"
#include "tests/drivertools-windows/WindowsTestSupport.h"

// clang-format off: windows.h comes first, the other system headers build on its types.
#include <windows.h>
// clang-format on
#include <gtest/gtest.h>

namespace
{

using namespace std::chrono_literals;
using DriverToolsWindowsTest::CScratchFolder;
using DriverToolsWindowsTest::ReadFile;

class CAnsweringPrompt final : public DriverTools::IInstallPrompt
{
public:
    explicit CAnsweringPrompt(bool answer) : m_answer(answer) {}
    bool AskToInstall(std::string_view message) override
    {
        Questions.emplace_back(message);
        return m_answer;
    }
    void ReportInstallFailure(std::string_view text) override { Failures.emplace_back(text); }

    std::vector<std::string> Questions;
    std::vector<std::string> Failures;

private:
    bool m_answer;
};

// Records each working-object call as a word and a space in Calls, so a test checks the whole
// order of calls against one string such as "close destroy create ".
class CCountingWorkingObjects final : public DriverTools::IWorkingObjects
{
public:
    void CloseInstrumentIfOpen() override { Calls += "close "; }
    void DestroyWorkingObjects() override { Calls += "destroy "; }
    void CreateWorkingObjects() override { Calls += "create "; }

    std::string Calls;
};

class WindowsDriverCheckTest : public testing::Test
{
protected:
    WindowsDriverCheckTest()
    {
        m_windows.Write("INF/oem1.inf",
                        "[Version]\r\nSignature=\"$Windows NT$\"\r\nDriverVer=01/01/2020,1.0\r\n");
        Frelk::Log::ProgramLog().Open(m_log.Path());
        SetEnvironmentVariableW(L"FRELK_STAND_IN_MARKER", (m_log.Path() / "marker").wstring().c_str());
    }

    // Environment variables stay set for the whole test process, so they are cleared here; a
    // leftover exit code or marker path would reach the next test's installer.
    ~WindowsDriverCheckTest() override
    {
        Frelk::Log::ProgramLog().Open({});
        SetEnvironmentVariableW(L"FRELK_STAND_IN_MARKER", nullptr);
        SetEnvironmentVariableW(L"FRELK_STAND_IN_EXIT_CODE", nullptr);
    }

    void Check(CAnsweringPrompt& prompt, bool signedPackage)
    {
        DriverTools::Windows::CCarriedDriverPackage package{
            "ostrelwinusb.inf", "[Version]\r\n", "ostrelwinusb.cat", signedPackage ? "catalog" : ""};
        DriverTools::CSystemDriverCheckSettings settings{
            m_windows.Path(),
            package,
            {m_temporary.Path(), 30s,
             DriverToolsWindowsTest::TestProgramFolder() / "frelk_stand_in_installer.exe"},
            {}};
        DriverTools::CSystemDriverCheck check(prompt, m_workingObjects, std::move(settings));
        check.OnDriverCheckTimer();
    }

    // Reads the log back through the path the program log was opened on, which the constructor set
    // to this test's scratch folder.
    std::string Log() const { return ReadFile(Frelk::Log::ProgramLog().Path()); }

    CScratchFolder m_windows;
    CScratchFolder m_temporary;
    CScratchFolder m_log;
    CCountingWorkingObjects m_workingObjects;
};

TEST_F(WindowsDriverCheckTest, AnsweredYesTheInstallerRunsBetweenTheWorkingObjects)
{
    CAnsweringPrompt prompt(true);
    Check(prompt, true);

    ASSERT_EQ(prompt.Questions.size(), 1u);
    EXPECT_EQ(prompt.Questions[0], DriverTools::InstallPromptMessage);
    EXPECT_TRUE(std::filesystem::exists(m_log.Path() / "marker")) << "the installer ran";
    // The installer runs only after the instrument is closed and the working objects destroyed,
    // and they are created again once it has ended.
    EXPECT_EQ(m_workingObjects.Calls, "close destroy create ");
    EXPECT_TRUE(prompt.Failures.empty());
    EXPECT_NE(Log().find("Installed version of ostrelwinusb.inf: 01-01-1900, Packaged version: 03-09-2024"),
              std::string::npos)
        << Log();
}

TEST_F(WindowsDriverCheckTest, AFailedInstallerIsReportedWithTheLog)
{
    SetEnvironmentVariableW(L"FRELK_STAND_IN_EXIT_CODE", L"2");
    CAnsweringPrompt prompt(true);
    Check(prompt, true);

    ASSERT_EQ(prompt.Failures.size(), 1u);
    EXPECT_EQ(prompt.Failures[0],
              "ERROR: The Ostrel USB Driver was not installed: the installer failed (exit code "
              "2).\nStart the program again to be offered the installation again.\n" +
                  Frelk::Log::LogHint());
    // A failed installation still brings the working objects back in the same order.
    EXPECT_EQ(m_workingObjects.Calls, "close destroy create ");
}

TEST_F(WindowsDriverCheckTest, AnsweredNoNothingRuns)
{
    CAnsweringPrompt prompt(false);
    Check(prompt, true);

    EXPECT_EQ(prompt.Questions.size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(m_log.Path() / "marker"));
    // With No, no working object is touched at all.
    EXPECT_EQ(m_workingObjects.Calls, "");
}

// Windows would refuse a package without its signed catalog: such a program only writes what it
// found (the backend names the missing driver and the generic installer).
TEST_F(WindowsDriverCheckTest, WithoutASignedCatalogNothingIsOffered)
{
    CAnsweringPrompt prompt(true);
    Check(prompt, false);

    EXPECT_TRUE(prompt.Questions.empty());
    EXPECT_FALSE(std::filesystem::exists(m_log.Path() / "marker"));
    EXPECT_EQ(m_workingObjects.Calls, "");
    EXPECT_NE(Log().find("Installed version of ostrelwinusb.inf: 01-01-1900"), std::string::npos) << Log();
    EXPECT_NE(Log().find("has no signed catalog"), std::string::npos) << Log();
}

} // namespace

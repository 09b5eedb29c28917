// The elevated runner with a stand-in installer program: where it runs from, its exit code, its
// directory removed afterwards, a bounded wait, and the failures that leave no installer running.
#include "external/drivertools/windows/ElevatedInstallerRunner.h"

#include "tests/drivertools-windows/WindowsTestSupport.h"

// clang-format off: windows.h comes first, the other system headers build on its types.
#include <windows.h>
// clang-format on
#include <gtest/gtest.h>
#include <regex>
#include <thread>

namespace
{

using namespace std::chrono_literals;
using DriverTools::Windows::CElevatedInstallerRunner;
using DriverToolsWindowsTest::CRecordedDiagnostics;
using DriverToolsWindowsTest::CScratchFolder;
using DriverToolsWindowsTest::ReadFile;

const std::string NotInstalled = "ERROR: The Ostrel USB Driver was not installed: ";
const std::string WhatToDo = "\nStart the program again to be offered the installation again.";

std::string StandInInstaller()
{
    return ReadFile(DriverToolsWindowsTest::TestProgramFolder() / "frelk_stand_in_installer.exe");
}

class ElevatedInstallerRunnerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_installer.empty()) << "the stand-in installer was not built beside the test";
        SetEnvironmentVariableW(L"FRELK_STAND_IN_MARKER",
                                m_markers.Path().wstring().append(L"\\marker").c_str());
        SetEnvironmentVariableW(L"FRELK_STAND_IN_SLEEP_MS", nullptr);
    }

    void TearDown() override
    {
        SetEnvironmentVariableW(L"FRELK_STAND_IN_MARKER", nullptr);
        SetEnvironmentVariableW(L"FRELK_STAND_IN_EXIT_CODE", nullptr);
        SetEnvironmentVariableW(L"FRELK_STAND_IN_SLEEP_MS", nullptr);
    }

    std::optional<std::string> Run(int exitCode, std::chrono::milliseconds limit = 30s)
    {
        SetEnvironmentVariableW(L"FRELK_STAND_IN_EXIT_CODE", std::to_wstring(exitCode).c_str());
        CElevatedInstallerRunner runner(m_diagnostics, m_installer, {m_temporary.Path(), limit});
        return runner.RunDriverInstaller("4.08");
    }

    // What the stand-in wrote: its own path, then its working directory.
    std::vector<std::string> Marker() const
    {
        std::vector<std::string> lines;
        std::istringstream text(ReadFile(m_markers.Path() / "marker"));
        for (std::string line; std::getline(text, line);)
        {
            lines.push_back(line.substr(0, line.find('\r')));
        }
        return lines;
    }

    std::string m_installer = StandInInstaller();
    CScratchFolder m_temporary;
    CScratchFolder m_markers;
    CRecordedDiagnostics m_diagnostics;
};

TEST_F(ElevatedInstallerRunnerTest, RunsTheInstallerFromAPrivateDirectoryAndRemovesIt)
{
    EXPECT_EQ(Run(0), std::nullopt) << m_diagnostics.All();

    const std::vector<std::string> marker = Marker();
    ASSERT_EQ(marker.size(), 2u) << "the installer did not run";
    const std::filesystem::path program(marker[0]);
    EXPECT_EQ(program.filename().string(), "Ostrel USB Driver v4.08 Setup.exe");
    EXPECT_TRUE(
        std::regex_match(program.parent_path().filename().string(), std::regex("frelk-driver-[0-9a-f]{16}")));
    EXPECT_TRUE(std::filesystem::equivalent(program.parent_path().parent_path(), m_temporary.Path()));
    EXPECT_EQ(marker[1], program.parent_path().string()) << "it runs in its own directory";
    EXPECT_TRUE(m_temporary.Contents().empty()) << "the private directory is gone";
    EXPECT_EQ(m_diagnostics.All(), "Driver installer ended with exit code 0\n");
}

TEST_F(ElevatedInstallerRunnerTest, ANonZeroExitCodeIsAFailureWithTheCode)
{
    for (const int code : {1, 3, 1603})
    {
        SCOPED_TRACE(code);
        EXPECT_EQ(Run(code),
                  NotInstalled + "the installer failed (exit code " + std::to_string(code) + ")." + WhatToDo);
        EXPECT_TRUE(m_temporary.Contents().empty());
    }
}

TEST_F(ElevatedInstallerRunnerTest, AnInstallerThatCannotStartGivesAClearText)
{
    m_installer = "this is not a program";

    const auto failure = Run(0);

    ASSERT_TRUE(failure.has_value());
    EXPECT_TRUE(failure->starts_with(NotInstalled + "the installer could not be started (")) << *failure;
    EXPECT_TRUE(failure->ends_with(")." + WhatToDo)) << *failure;
    EXPECT_TRUE(Marker().empty());
    EXPECT_TRUE(m_temporary.Contents().empty());
}

TEST_F(ElevatedInstallerRunnerTest, WithoutAPrivateDirectoryNothingIsStarted)
{
    CElevatedInstallerRunner runner(m_diagnostics, m_installer, {m_temporary.Path() / "missing", 30s});

    const auto failure = runner.RunDriverInstaller("4.08");

    ASSERT_TRUE(failure.has_value());
    EXPECT_TRUE(failure->starts_with(NotInstalled + "no private temporary directory could be made ("))
        << *failure;
    EXPECT_TRUE(Marker().empty());
}

// The program goes on once the limit has passed; the installer, still running, keeps its directory
// until it ends.
TEST_F(ElevatedInstallerRunnerTest, TheWaitEndsAtItsLimit)
{
    SetEnvironmentVariableW(L"FRELK_STAND_IN_SLEEP_MS", L"1500");

    EXPECT_EQ(Run(0, 200ms),
              NotInstalled + "the installer did not end within 200 ms; it may still be running." + WhatToDo);

    EXPECT_EQ(Marker().size(), 2u) << "it was started";
    EXPECT_NE(m_diagnostics.All().find("could not be removed now"), std::string::npos) << m_diagnostics.All();
    // Lets the stand-in end before its folders go.
    for (int attempt = 0; attempt < 100 && !m_temporary.Contents().empty(); ++attempt)
    {
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(m_temporary.Path()))
        {
            std::filesystem::remove_all(entry.path(), ignored);
        }
        std::this_thread::sleep_for(100ms);
    }
}

} // namespace

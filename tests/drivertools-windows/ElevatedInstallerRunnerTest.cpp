// The elevated runner with a stand-in for pnputil: the package it is given in a private directory,
// its exit codes, the directory removed afterwards, a bounded wait with the windows answering,
// and the failures that leave no installer running.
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
using DriverTools::Windows::CCarriedDriverPackage;
using DriverTools::Windows::CElevatedInstallerRunner;
using DriverToolsWindowsTest::CRecordedDiagnostics;
using DriverToolsWindowsTest::CScratchFolder;
using DriverToolsWindowsTest::ReadFile;

const std::string NotInstalled = "ERROR: The Ostrel USB Driver was not installed: ";
const std::string WhatToDo = "\nStart the program again to be offered the installation again.";

std::filesystem::path StandInInstaller()
{
    return DriverToolsWindowsTest::TestProgramFolder() / "frelk_stand_in_installer.exe";
}

const CCarriedDriverPackage SignedPackage{"ostrelwinusb.inf", "; the INF\r\n[Version]\r\n",
                                          "ostrelwinusb.cat", "the catalog\r\n"};

// What a window of the test saw while the runner waited.
int g_paints = 0;
int g_otherMessages = 0;
bool g_enabledWhenAnswered = true;
constexpr UINT OtherMessage = WM_APP + 1;

LRESULT CALLBACK CountingWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_PAINT)
    {
        PAINTSTRUCT paint;
        BeginPaint(window, &paint);
        EndPaint(window, &paint);
        ++g_paints;
        return 0;
    }
    if (message == OtherMessage)
    {
        ++g_otherMessages;
        g_enabledWhenAnswered = IsWindowEnabled(window) != FALSE;
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

class ElevatedInstallerRunnerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(std::filesystem::exists(m_installer))
            << "the stand-in installer was not built beside the test";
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

    std::optional<std::string> Run(unsigned long exitCode, std::chrono::milliseconds limit = 30s)
    {
        SetEnvironmentVariableW(L"FRELK_STAND_IN_EXIT_CODE", std::to_wstring(exitCode).c_str());
        CElevatedInstallerRunner runner(m_diagnostics, SignedPackage,
                                        {m_temporary.Path(), limit, m_installer});
        std::optional<std::string> failure;
        runner.RunDriverInstaller("4.08",
                                  [&](std::optional<std::string> outcome) { failure = std::move(outcome); });
        return failure;
    }

    // What the stand-in wrote: its own path, its working directory, its arguments, the first lines
    // of the INF and of the catalog it was given.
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

    std::filesystem::path m_installer = StandInInstaller();
    CScratchFolder m_temporary;
    CScratchFolder m_markers;
    CRecordedDiagnostics m_diagnostics;
};

TEST_F(ElevatedInstallerRunnerTest, InstallsThePackageFromAPrivateDirectoryAndRemovesIt)
{
    EXPECT_EQ(Run(0), std::nullopt) << m_diagnostics.All();

    const std::vector<std::string> marker = Marker();
    ASSERT_EQ(marker.size(), 5u) << "the installer did not run";
    EXPECT_TRUE(std::filesystem::equivalent(marker[0], m_installer));
    const std::filesystem::path directory(marker[1]);
    EXPECT_TRUE(std::regex_match(directory.filename().string(), std::regex("frelk-driver-[0-9a-f]{16}")));
    EXPECT_TRUE(std::filesystem::equivalent(directory.parent_path(), m_temporary.Path()));
    EXPECT_EQ(marker[2], "/add-driver " + (directory / "ostrelwinusb.inf").string() + " /install")
        << "it runs in the package's directory, on its INF";
    EXPECT_EQ(marker[3], "; the INF") << "the INF was there";
    EXPECT_EQ(marker[4], "the catalog") << "and its catalog beside it";
    EXPECT_TRUE(m_temporary.Contents().empty()) << "the private directory is gone";
    EXPECT_NE(m_diagnostics.All().find("Driver installer ended with exit code 0\n"), std::string::npos)
        << m_diagnostics.All();
}

TEST_F(ElevatedInstallerRunnerTest, ExitCodesTellInstalledFromFailed)
{
    // Installed, installed with a restart to come, added to the store for the next plug-in.
    for (const unsigned long code : {0ul, 3010ul, 259ul})
    {
        SCOPED_TRACE(code);
        EXPECT_EQ(Run(code), std::nullopt);
    }
    for (const unsigned long code : {1ul, 2ul, 1603ul, 0xE0000247ul})
    {
        SCOPED_TRACE(code);
        EXPECT_EQ(Run(code),
                  NotInstalled + "the installer failed (exit code " + std::to_string(code) + ")." + WhatToDo);
        EXPECT_TRUE(m_temporary.Contents().empty());
    }
}

TEST_F(ElevatedInstallerRunnerTest, AnInstallerThatCannotStartGivesAClearText)
{
    const CScratchFolder folder;
    m_installer = folder.Write("pnputil.exe", "this is not a program");

    const auto failure = Run(0);

    ASSERT_TRUE(failure.has_value());
    EXPECT_TRUE(failure->starts_with(NotInstalled + "the installer could not be started (")) << *failure;
    EXPECT_TRUE(failure->ends_with(")." + WhatToDo)) << *failure;
    EXPECT_TRUE(Marker().empty());
    EXPECT_TRUE(m_temporary.Contents().empty());
}

TEST_F(ElevatedInstallerRunnerTest, WithoutAPrivateDirectoryNothingIsStarted)
{
    CElevatedInstallerRunner runner(m_diagnostics, SignedPackage,
                                    {m_temporary.Path() / "missing", 30s, m_installer});

    std::optional<std::string> failure;
    runner.RunDriverInstaller("4.08",
                              [&](std::optional<std::string> outcome) { failure = std::move(outcome); });

    ASSERT_TRUE(failure.has_value());
    EXPECT_TRUE(failure->starts_with(NotInstalled + "no private temporary directory could be made ("))
        << *failure;
    EXPECT_TRUE(Marker().empty());
}

// The window that waits for the installer is drawn again when it needs to be and answers its
// messages (Windows would call it "Not Responding" otherwise), but is disabled meanwhile: no click
// or key can start anything while the installer runs. Afterwards it takes input again.
TEST_F(ElevatedInstallerRunnerTest, WhileItWaitsWindowsAnswerButTakeNoInput)
{
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = CountingWindowProcedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"FrelkRunnerTestWindow";
    RegisterClassW(&windowClass);
    HWND window = CreateWindowExW(0, windowClass.lpszClassName, L"", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100,
                                  nullptr, nullptr, windowClass.hInstance, nullptr);
    if (window == nullptr)
    {
        GTEST_SKIP() << "no window can be made: wine has no display (run it under Xvfb)";
    }
    ShowWindow(window, SW_SHOWNOACTIVATE);
    UpdateWindow(window);
    g_paints = 0;
    g_otherMessages = 0;
    g_enabledWhenAnswered = true;
    InvalidateRect(window, nullptr, TRUE);
    PostMessageW(window, OtherMessage, 0, 0);
    SetEnvironmentVariableW(L"FRELK_STAND_IN_SLEEP_MS", L"300");

    EXPECT_EQ(Run(0), std::nullopt) << m_diagnostics.All();

    EXPECT_EQ(g_paints, 1);
    EXPECT_EQ(g_otherMessages, 1) << "its messages were handled while the installer ran";
    EXPECT_FALSE(g_enabledWhenAnswered) << "it was disabled meanwhile";
    EXPECT_TRUE(IsWindowEnabled(window)) << "and takes input again";
    DestroyWindow(window);
}

// The program goes on once the limit has passed; the installer may still be running then.
TEST_F(ElevatedInstallerRunnerTest, TheWaitEndsAtItsLimit)
{
    SetEnvironmentVariableW(L"FRELK_STAND_IN_SLEEP_MS", L"1500");

    EXPECT_EQ(Run(0, 200ms),
              NotInstalled + "the installer did not end within 200 ms; it may still be running." + WhatToDo);

    // The stand-in ran on; its folders go once it has ended (within 10 s).
    for (int attempt = 0; attempt < 100 && !(Marker().size() == 5 && m_temporary.Contents().empty());
         ++attempt)
    {
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(m_temporary.Path()))
        {
            std::filesystem::remove_all(entry.path(), ignored);
        }
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_EQ(Marker().size(), 5u) << "it was started";
}

} // namespace

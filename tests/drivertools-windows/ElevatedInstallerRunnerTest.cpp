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

// What a window of the test was sent while the runner waited.
int g_paints = 0;
int g_otherMessages = 0;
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
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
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
        std::optional<std::string> failure;
        runner.RunDriverInstaller("4.08",
                                  [&](std::optional<std::string> outcome) { failure = std::move(outcome); });
        return failure;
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

    std::optional<std::string> failure;
    runner.RunDriverInstaller("4.08",
                              [&](std::optional<std::string> outcome) { failure = std::move(outcome); });

    ASSERT_TRUE(failure.has_value());
    EXPECT_TRUE(failure->starts_with(NotInstalled + "no private temporary directory could be made ("))
        << *failure;
    EXPECT_TRUE(Marker().empty());
}

// The window that waits for the installer is drawn again when it needs to be, and gets nothing
// else meanwhile: no click or timer can start anything while the installer runs.
TEST_F(ElevatedInstallerRunnerTest, WhileItWaitsWindowsRepaintAndNothingElseReachesThem)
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
    InvalidateRect(window, nullptr, TRUE);
    PostMessageW(window, OtherMessage, 0, 0);
    SetEnvironmentVariableW(L"FRELK_STAND_IN_SLEEP_MS", L"300");

    EXPECT_EQ(Run(0), std::nullopt) << m_diagnostics.All();

    EXPECT_EQ(g_paints, 1);
    EXPECT_EQ(g_otherMessages, 0);
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
    {
        DispatchMessageW(&message);
    }
    EXPECT_EQ(g_otherMessages, 1) << "it waited for the event loop";
    DestroyWindow(window);
}

// The program goes on once the limit has passed; the installer may still be running then.
TEST_F(ElevatedInstallerRunnerTest, TheWaitEndsAtItsLimit)
{
    SetEnvironmentVariableW(L"FRELK_STAND_IN_SLEEP_MS", L"1500");

    EXPECT_EQ(Run(0, 200ms),
              NotInstalled + "the installer did not end within 200 ms; it may still be running." + WhatToDo);

    // The stand-in ran on; its folders go once it has ended (within 10 s).
    for (int attempt = 0; attempt < 100 && !(Marker().size() == 2 && m_temporary.Contents().empty());
         ++attempt)
    {
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(m_temporary.Path()))
        {
            std::filesystem::remove_all(entry.path(), ignored);
        }
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_EQ(Marker().size(), 2u) << "it was started";
}

} // namespace

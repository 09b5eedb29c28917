// The real program's window names itself as the desktop entry expects: the shell ties a window to
// its entry (icon, name, one item in the dock) by the StartupWMClass that the entry gives, which
// must be the instance part of the window's WM_CLASS.
#include "tests/program/ProgramProcess.h"
#include "tests/program/WindowClass.h"

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <thread>

namespace
{

using namespace std::chrono_literals;

std::string StartupWmClass()
{
    std::ifstream entry(FRELK_DESKTOP_ENTRY);
    const std::string key = "StartupWMClass=";
    for (std::string line; std::getline(entry, line);)
    {
        if (line.starts_with(key))
        {
            return line.substr(key.size());
        }
    }
    return {};
}

TEST(ProgramWindowClassTest, TheWindowsClassIsTheOneItsDesktopEntryNames)
{
    const std::string wmClass = StartupWmClass();
    ASSERT_FALSE(wmClass.empty()) << "the desktop entry names no StartupWMClass";
    const char* displayName = std::getenv("DISPLAY");
    ASSERT_NE(displayName, nullptr) << "runs under Xvfb";
    ProgramTest::CProgramProcess program(FRELK_PROGRAM, {"--emulate=instant"},
                                         {std::string("DISPLAY=") + displayName});
    ASSERT_TRUE(program.ReadErrorsUntil("Emulated Frelk Solen 3 plugged in", 30s)) << program.Errors();

    std::optional<std::string> instance;
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (!instance && std::chrono::steady_clock::now() < end)
    {
        instance = ProgramTest::WindowClassInstance(displayName, program.Pid(), "Frelk Solen 3 OS Update");
        if (!instance)
        {
            std::this_thread::sleep_for(50ms);
        }
    }

    ASSERT_TRUE(instance) << "no window of the program was found";
    EXPECT_EQ(*instance, wmClass);
    program.Signal(SIGTERM);
    EXPECT_EQ(program.Wait(20s), 143) << program.Errors();
}

} // namespace

// The log folder on Windows: %LOCALAPPDATA%\frelk-os-update, or the shell's local application
// data folder when the variable is missing or unusable. Without it a Windows user would have no
// log to send.
#include "external/log/DiagnosticLog.h"

#include <gtest/gtest.h>

// clang-format off: windows.h comes first, the other system headers build on its types.
#include <windows.h>
// clang-format on
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace
{

// Sets LOCALAPPDATA for one test (unset for nullopt) and puts the old value back.
class CLocalAppDataOverride
{
public:
    explicit CLocalAppDataOverride(const std::optional<std::wstring>& value)
    {
        if (const wchar_t* previous = _wgetenv(Name))
        {
            m_saved = previous;
        }
        Set(value);
    }
    ~CLocalAppDataOverride() { Set(m_saved); }
    CLocalAppDataOverride(const CLocalAppDataOverride&) = delete;
    CLocalAppDataOverride& operator=(const CLocalAppDataOverride&) = delete;

private:
    static constexpr const wchar_t* Name = L"LOCALAPPDATA";

    static void Set(const std::optional<std::wstring>& value)
    {
        // An empty value removes the variable.
        _wputenv_s(Name, value ? value->c_str() : L"");
    }

    std::optional<std::wstring> m_saved;
};

std::filesystem::path ShellLocalAppData()
{
    const CLocalAppDataOverride unset(std::nullopt);
    return Frelk::Log::DefaultLogDirectory();
}

} // namespace

TEST(LogFolderTest, AnAbsoluteLocalAppDataHoldsTheFolder)
{
    const CLocalAppDataOverride set(std::wstring(L"C:\\Users\\Åsa Ölund\\AppData\\Local"));
    EXPECT_EQ(Frelk::Log::DefaultLogDirectory(),
              std::filesystem::path(L"C:\\Users\\Åsa Ölund\\AppData\\Local\\frelk-os-update"));
}

TEST(LogFolderTest, WithoutTheVariableTheShellsFolderIsUsed)
{
    const std::filesystem::path folder = ShellLocalAppData();
    ASSERT_FALSE(folder.empty());
    EXPECT_TRUE(folder.is_absolute()) << folder.string();
    EXPECT_EQ(folder.filename(), "frelk-os-update");
}

TEST(LogFolderTest, ARelativeVariableIsIgnoredLikeAMissingOne)
{
    const std::filesystem::path shell = ShellLocalAppData();
    const CLocalAppDataOverride set(std::wstring(L"AppData\\Local"));
    EXPECT_EQ(Frelk::Log::DefaultLogDirectory(), shell);
}

TEST(LogFolderTest, TheProgramsLogIsWrittenThere)
{
    const std::filesystem::path base = std::filesystem::temp_directory_path() /
                                       ("frelk-log-folder-" + std::to_string(GetCurrentProcessId()));
    std::filesystem::remove_all(base);
    std::filesystem::path path;
    {
        const CLocalAppDataOverride set(base.wstring());
        Frelk::Log::CDiagnosticLog log;
        ASSERT_TRUE(log.Open(Frelk::Log::DefaultLogDirectory()));
        log.Write("first line");
        path = log.Path();
        EXPECT_EQ(path.parent_path(), base / "frelk-os-update");
        EXPECT_TRUE(path.filename().string().starts_with("frelk-os-update-")) << path.string();
        // The file of a run that goes on cannot be removed by another run.
        EXPECT_FALSE(DeleteFileW(path.c_str()));
    }
    std::ifstream file(path);
    std::string line;
    ASSERT_TRUE(std::getline(file, line));
    EXPECT_NE(line.find("first line"), std::string::npos) << line;
    file.close();
    std::filesystem::remove_all(base);
}

/*
 * Helpers for the Windows tests: a scratch folder made under the system temporary folder on
 * construction and removed with everything in it on destruction, so each test's files go with the
 * object, plus reading a file back whole and finding the folder of the running test program.
 */
#include "tests/drivertools-windows/WindowsTestSupport.h"

// clang-format off: windows.h comes first, the other system headers build on its types.
#include <windows.h>
// clang-format on
#include <fstream>
#include <random>
#include <sstream>

namespace DriverToolsWindowsTest
{

CScratchFolder::CScratchFolder()
{
    std::random_device random;
    // The random number keeps scratch folders of tests running side by side apart.
    m_path = std::filesystem::temp_directory_path() / ("frelk-test-" + std::to_string(random()));
    std::filesystem::create_directories(m_path);
}

CScratchFolder::~CScratchFolder()
{
    std::error_code ignored;
    // The error-code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(m_path, ignored);
}

std::filesystem::path CScratchFolder::Write(const std::filesystem::path& relative,
                                            std::string_view bytes) const
{
    const std::filesystem::path path = m_path / relative;
    std::filesystem::create_directories(path.parent_path());
    // Binary mode writes "\r\n" and UTF-16 zero bytes exactly as given.
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
}

std::vector<std::filesystem::path> CScratchFolder::Contents() const
{
    std::vector<std::filesystem::path> contents;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(m_path))
    {
        contents.push_back(entry.path());
    }
    return contents;
}

std::string CRecordedDiagnostics::All() const
{
    std::string all;
    for (const std::string& line : Lines)
    {
        all += line;
    }
    return all;
}

std::string ReadFile(const std::filesystem::path& path)
{
    std::ostringstream text;
    text << std::ifstream(path, std::ios::binary).rdbuf();
    return text.str();
}

std::filesystem::path TestProgramFolder()
{
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    return std::filesystem::path(std::wstring(path, length)).parent_path();
}

} // namespace DriverToolsWindowsTest

#include "external/log/platform/LogFile.h"

#include "external/log/DiagnosticLog.h"

// clang-format off: windows.h comes first, the other system headers build on its types.
#include <windows.h>
// clang-format on
#include <cstdlib>
#include <shlobj.h>

namespace Frelk::Log
{

// "N": not inherited; the wide name keeps any user name in the path intact.
std::FILE* OpenLogFile(const std::filesystem::path& path)
{
    return _wfopen(path.c_str(), L"wN");
}

namespace
{

std::filesystem::path KnownLocalAppData()
{
    PWSTR folder = nullptr;
    std::filesystem::path path;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &folder)))
    {
        path = folder;
    }
    CoTaskMemFree(folder);
    return path;
}

} // namespace

// The per-user, non-roaming folder: a log of this machine's USB has no place on other machines.
// The variable first, as users and scripts set it; the shell's own answer when it is unusable.
std::filesystem::path DefaultLogDirectory()
{
    const wchar_t* variable = _wgetenv(L"LOCALAPPDATA");
    std::filesystem::path base =
        variable != nullptr ? std::filesystem::path(variable) : std::filesystem::path();
    if (!base.is_absolute())
    {
        base = KnownLocalAppData();
    }
    return base.empty() ? base : base / LogFolderName;
}

std::string_view DefaultLogLocation()
{
    return "%LOCALAPPDATA%\\frelk-os-update\\frelk-os-update.log";
}

} // namespace Frelk::Log

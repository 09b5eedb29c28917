#include "external/log/platform/LogFile.h"

#include "external/log/DiagnosticLog.h"
#include "external/log/RunFiles.h"

// clang-format off: windows.h comes first, the other system headers build on its types.
#include <windows.h>
// clang-format on
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <io.h>
#include <shlobj.h>
#include <thread>

namespace Frelk::Log
{

namespace
{

bool IsPlainFile(const std::filesystem::path& path)
{
    std::error_code error;
    return std::filesystem::symlink_status(path, error).type() == std::filesystem::file_type::regular;
}

} // namespace

long ProcessId()
{
    return static_cast<long>(GetCurrentProcessId());
}

// The user's local application data folder is open to the user alone already.
bool PrepareLogFolder(const std::filesystem::path& folder)
{
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    return std::filesystem::is_directory(folder, error);
}

// CREATE_NEW fails on any name that exists. Shared for reading only: while this run has the file
// open, no other run can remove it. The handle is not inherited; the wide name keeps any user
// name in the path intact.
std::FILE* CreateRunFile(const std::filesystem::path& path)
{
    const HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
    {
        const DWORD error = GetLastError();
        errno = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? EEXIST : EACCES;
        return nullptr;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_TEXT);
    if (fd < 0)
    {
        CloseHandle(handle);
        DeleteFileW(path.c_str());
        return nullptr;
    }
    std::FILE* file = _fdopen(fd, "w");
    if (file == nullptr)
    {
        _close(fd);
        DeleteFileW(path.c_str());
    }
    return file;
}

// A run that still goes on has its file open, which keeps it from being deleted.
void RemoveEndedRun(const std::filesystem::path& path)
{
    if (IsPlainFile(path))
    {
        DeleteFileW(path.c_str());
    }
}

std::optional<std::string> ReadFolderFile(const std::filesystem::path& path, std::size_t limit)
{
    std::error_code error;
    if (!IsPlainFile(path) || std::filesystem::file_size(path, error) > limit || error)
    {
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return in.bad() ? std::nullopt : std::optional(text);
}

bool ReplaceFolderFile(const std::filesystem::path& path, std::string_view text)
{
    const std::filesystem::path temporary = path.wstring() + L"." + std::to_wstring(ProcessId()) + L".new";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        if (!out.flush())
        {
            out.close();
            DeleteFileW(temporary.c_str());
            return false;
        }
    }
    if (MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING) == 0)
    {
        DeleteFileW(temporary.c_str());
        return false;
    }
    return true;
}

// Opened without sharing: the open itself is the lock. The runs hold it for a few file operations
// only, so a short poll is enough.
CFolderLock::CFolderLock(const std::filesystem::path& folder, std::chrono::milliseconds wait)
{
    const std::filesystem::path path = folder / FolderLockName;
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;)
    {
        const HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                                          FILE_ATTRIBUTE_HIDDEN, nullptr);
        if (handle != INVALID_HANDLE_VALUE)
        {
            m_handle = reinterpret_cast<std::intptr_t>(handle);
            return;
        }
        if (GetLastError() != ERROR_SHARING_VIOLATION || std::chrono::steady_clock::now() >= deadline)
        {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

CFolderLock::~CFolderLock()
{
    if (IsHeld())
    {
        CloseHandle(reinterpret_cast<HANDLE>(m_handle));
    }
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
    return "%LOCALAPPDATA%\\frelk-os-update\\frelk-os-update-<start>-<process id>.log";
}

} // namespace Frelk::Log

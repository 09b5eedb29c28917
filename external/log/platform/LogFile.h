// Where the log lives and how its files are made, kept and removed, in the way of the operating
// system. The folder functions are declared in DiagnosticLog.h; this header holds what only the
// log itself uses. Every function here may be called on any thread; none follows a link that
// someone left in the log folder, and none waits without a bound.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace Frelk::Log
{

// The program's folder inside the user's state or application data folder.
inline constexpr const char* LogFolderName = "frelk-os-update";

// This process's id, for the name of its file.
long ProcessId();

// Makes the folder when it is missing, open to the user alone, and closes a folder of the user's
// own that others may read. False when the path is no folder that the user owns: the log then
// writes no file there.
bool PrepareLogFolder(const std::filesystem::path& folder);

// Makes this run's file: a new file (a name that exists already, whatever it is, fails with
// errno EEXIST), readable by the user alone, not inherited by programs that this one starts, and
// marked as in use until it is closed, so that other runs leave it alone. Null on failure.
std::FILE* CreateRunFile(const std::filesystem::path& path);

// Removes the file of a run that has ended; a file still in use, and anything that is not a
// plain file, stays.
void RemoveEndedRun(const std::filesystem::path& path);

// The whole text of a small plain file of the folder; nothing when it is missing, is something
// else (a link, a pipe, a folder) or is larger than limit.
std::optional<std::string> ReadFolderFile(const std::filesystem::path& path, std::size_t limit);

// Replaces a file of the folder in one step, so that a reader sees the old text or the new one,
// never a part. False when it could not.
bool ReplaceFolderFile(const std::filesystem::path& path, std::string_view text);

// The folder's lock, held while a run makes its file and removes old ones, and while it marks
// its file as an update's, so that runs at the same time do not undo each other's changes. It
// waits for another run's lock at most wait; not held after that, or when the lock cannot be
// made.
class CFolderLock
{
public:
    CFolderLock(const std::filesystem::path& folder, std::chrono::milliseconds wait);
    ~CFolderLock();
    CFolderLock(const CFolderLock&) = delete;
    CFolderLock& operator=(const CFolderLock&) = delete;

    bool IsHeld() const { return m_handle != Unheld; }

private:
    static constexpr std::intptr_t Unheld = -1;
    std::intptr_t m_handle = Unheld;
};

} // namespace Frelk::Log

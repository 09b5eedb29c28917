// Where the log lives and how its file is opened, in the way of the operating system. The folder
// functions are declared in DiagnosticLog.h; this header holds what only the log itself uses.
#pragma once

#include <cstdio>
#include <filesystem>

namespace Frelk::Log
{

// The program's folder inside the user's state or application data folder.
inline constexpr const char* LogFolderName = "frelk-os-update";

// Opens the log file for writing: the file is emptied, and programs that this one starts (the
// driver installer) do not inherit it. Null when the file could not be opened. Any thread.
std::FILE* OpenLogFile(const std::filesystem::path& path);

} // namespace Frelk::Log

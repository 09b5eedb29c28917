// Opening the log file for writing, in the way of the operating system: the file is emptied, and
// programs that this one starts (the driver installer) do not inherit it. Any thread.
#pragma once

#include <cstdio>
#include <filesystem>

namespace Frelk::Log
{

// Null when the file could not be opened.
std::FILE* OpenLogFile(const std::filesystem::path& path);

} // namespace Frelk::Log

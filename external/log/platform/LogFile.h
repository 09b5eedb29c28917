// Opens the log file for writing, emptied, in a way that children (the installer) do not
// inherit it. Any thread.
#pragma once

#include <cstdio>
#include <filesystem>

namespace Frelk::Log
{

std::FILE* OpenLogFileForWriting(const std::filesystem::path& path);

} // namespace Frelk::Log

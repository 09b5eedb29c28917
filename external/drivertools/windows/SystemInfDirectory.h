// Where Windows keeps the INF files of installed driver packages: the INF folder of the Windows
// directory, which holds each third-party package's INF as oem<N>.inf. Any thread.
#pragma once

#include <filesystem>

namespace DriverTools::Windows
{

// GetWindowsDirectoryW; when that fails, %WINDIR% or %SystemRoot%; empty when none is known.
std::filesystem::path WindowsDirectory();

// The INF folder of a Windows directory (the system's, or a stand-in in tests).
std::filesystem::path InfDirectoryOf(const std::filesystem::path& windowsDirectory);

} // namespace DriverTools::Windows

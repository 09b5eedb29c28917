// Helpers of the Windows driver check's tests: a scratch folder that goes with the test, and
// diagnostics kept in memory.
#pragma once

#include "external/drivertools/include/Diagnostics.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace DriverToolsWindowsTest
{

class CScratchFolder
{
public:
    CScratchFolder();
    ~CScratchFolder();
    CScratchFolder(const CScratchFolder&) = delete;
    CScratchFolder& operator=(const CScratchFolder&) = delete;

    const std::filesystem::path& Path() const { return m_path; }
    // Writes the bytes to the relative path, creating its folders; returns the full path.
    std::filesystem::path Write(const std::filesystem::path& relative, std::string_view bytes) const;
    // What the folder holds, its subfolders' contents included.
    std::vector<std::filesystem::path> Contents() const;

private:
    std::filesystem::path m_path;
};

class CRecordedDiagnostics final : public DriverTools::IDiagnostics
{
public:
    void Write(std::string_view line) override { Lines.emplace_back(line); }
    std::string All() const;

    std::vector<std::string> Lines;
};

// The whole file, or empty when it cannot be read.
std::string ReadFile(const std::filesystem::path& path);

// The folder of the running test program.
std::filesystem::path TestProgramFolder();

} // namespace DriverToolsWindowsTest

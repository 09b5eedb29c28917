// Helpers of the driver check tests: a scratch directory tree that goes away with the test, and
// diagnostics kept in memory.
#pragma once

#include "external/drivertools/include/Diagnostics.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace DriverToolsTest
{

class CScratchDirectory
{
public:
    CScratchDirectory();
    ~CScratchDirectory();
    CScratchDirectory(const CScratchDirectory&) = delete;
    CScratchDirectory& operator=(const CScratchDirectory&) = delete;

    const std::filesystem::path& Path() const { return m_path; }

    // Writes text to the relative path, creating its directories; returns the full path.
    std::filesystem::path Write(const std::filesystem::path& relative, std::string_view text,
                                std::filesystem::perms permissions = std::filesystem::perms(0644)) const;
    std::string Read(const std::filesystem::path& relative) const;

private:
    std::filesystem::path m_path;
};

class CRecordedDiagnostics final : public DriverTools::IDiagnostics
{
public:
    void Write(std::string_view line) override { Lines.emplace_back(line); }

    bool Contains(std::string_view text) const;
    std::string All() const;

    std::vector<std::string> Lines;
};

} // namespace DriverToolsTest

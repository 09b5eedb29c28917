// The INF files of one directory read as plain text with the rules SetupAPI applies to them: the
// store behind the driver check on Windows (where the system INF directory holds the installed
// packages as oem<N>.inf) and in tests with fixture directories. GUI thread.
#pragma once

#include "external/drivertools/include/Diagnostics.h"
#include "external/drivertools/include/IPackageStore.h"
#include "external/drivertools/include/TextFile.h"
#include "external/drivertools/inf/InfText.h"

#include <filesystem>

namespace DriverTools
{

class CInfDirectoryStore final : public IPackageStore
{
public:
    CInfDirectoryStore(std::filesystem::path directory, ITextFileReader& reader, IDiagnostics& diagnostics);

    // The names of the directory's *.inf files in name order.
    std::optional<std::vector<std::string>> ListFiles() override;
    // Windows installs third-party packages as oem<N>.inf; no other INF is opened.
    bool MayBeInstalledCopy(const std::string& file) const override;
    std::optional<std::string> OriginalName(const std::string& file) override;
    // Every line of every section.
    std::optional<std::vector<std::string>> Lines(const std::string& file) override;
    // DriverVer of the [Version] section.
    std::optional<std::string> DriverVer(const std::string& file) override;

private:
    std::optional<CInfText> Open(const std::string& file);

    std::filesystem::path m_directory;
    ITextFileReader& m_reader;
    IDiagnostics& m_diagnostics;
};

} // namespace DriverTools

// The installed driver packages as Windows keeps them: the INF files of the system INF folder
// (%WINDIR%\INF, oem<N>.inf for each third-party package), read with the INF logic, and the name
// each was installed under asked of SetupAPI, which keeps it in a record beside the file (an
// oem<N>.inf itself does not say it). The folder can be another one, for tests. GUI thread.
#pragma once

#include "external/drivertools/inf/InfDirectoryStore.h"
#include "external/drivertools/windows/InfFileReader.h"

namespace DriverTools::Windows
{

class CSystemInfStore final : public IPackageStore
{
public:
    // infDirectory: the system's (InfDirectoryOf(WindowsDirectory())) or a stand-in.
    CSystemInfStore(std::filesystem::path infDirectory, IDiagnostics& diagnostics);

    std::optional<std::vector<std::string>> ListFiles() override { return m_files.ListFiles(); }
    bool MayBeInstalledCopy(const std::string& file) const override
    {
        return m_files.MayBeInstalledCopy(file);
    }
    // SetupQueryInfOriginalFileInformationW: a file without a record is its own original.
    std::optional<std::string> OriginalName(const std::string& file) override;
    std::optional<std::vector<std::string>> Lines(const std::string& file) override
    {
        return m_files.Lines(file);
    }
    std::optional<std::string> DriverVer(const std::string& file) override { return m_files.DriverVer(file); }

private:
    std::filesystem::path m_directory;
    IDiagnostics& m_diagnostics;
    CInfFileReader m_reader;
    CInfDirectoryStore m_files;
};

} // namespace DriverTools::Windows

// Installed udev rules files, the Linux form of the driver package: a copy is a file in one of the
// rules directories whose name is the package's rules file name. The package date is the value of a
// "DriverVer=" line, written as a comment ("# DriverVer=09/03/2024,4.08.0.0"). GUI thread.
#pragma once

#include "external/drivertools/include/Diagnostics.h"
#include "external/drivertools/include/IPackageStore.h"
#include "external/drivertools/include/TextFile.h"

#include <filesystem>
#include <set>
#include <system_error>

namespace DriverTools
{

class CUdevRulesStore final : public IPackageStore
{
public:
    // Where udev reads rules from, in its order of precedence: the local administrator's directory,
    // the run-time one, then the packages' (where this program's package puts its rule).
    static std::vector<std::filesystem::path> SystemRulesDirectories();

    CUdevRulesStore(std::vector<std::filesystem::path> directories, ITextFileReader& reader,
                    IDiagnostics& diagnostics);

    // The paths of the files that udev reads: all files of the directories in their order, each
    // directory in name order, where a name found in an earlier directory hides the same name in
    // later ones. A directory that does not exist has none; one reached twice (/lib as a link to
    // /usr/lib) counts once.
    std::optional<std::vector<std::string>> ListFiles() override;
    // A rules file is judged by its name alone, which costs no opening.
    bool MayBeInstalledCopy(const std::string& file) const override;
    std::optional<std::string> OriginalName(const std::string& file) override;
    std::optional<std::vector<std::string>> Lines(const std::string& file) override;
    std::optional<std::string> DriverVer(const std::string& file) override;

private:
    // Appends the directory's files; false when it exists but cannot be listed.
    bool ListDirectory(const std::filesystem::path& directory, std::vector<std::filesystem::path>& seen,
                       std::set<std::string>& names, std::vector<std::string>& files);
    // Writes the diagnostic; always false.
    bool ReportUnlistable(const std::filesystem::path& directory, const std::error_code& error);
    std::optional<std::string> Read(const std::string& file);

    std::vector<std::filesystem::path> m_directories;
    ITextFileReader& m_reader;
    IDiagnostics& m_diagnostics;
};

} // namespace DriverTools

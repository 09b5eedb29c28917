// Is the driver package installed in a version at least as new as the carried one? Written once
// against IPackageStore; each platform supplies the store. GUI thread.
#pragma once

#include "external/drivertools/include/Diagnostics.h"
#include "external/drivertools/include/DriverDate.h"
#include "external/drivertools/include/IPackageStore.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace DriverTools
{

enum class EDriverCheckResult
{
    // Older than the carried package, or none installed: recommend installing.
    Recommend = 1,
    UpToDate = 2,
    // The check could not be completed.
    Failed = 6,
};

// What marks an installed copy of the package.
struct CPackageIdentity
{
    // The exact file name the package installs its file under.
    std::string FileName;
    // Text that a line of the package file holds.
    std::string Identifier;
};

class CDriverVersionCheck
{
public:
    CDriverVersionCheck(IPackageStore& store, IDiagnostics& diagnostics, CPackageIdentity package);

    EDriverCheckResult CheckDriverVersion(std::string_view packagedDate);

    // The installed copies of the package (possibly none), or nothing when the search failed.
    std::optional<std::vector<std::string>> FindPackageInfs();

    // Whether a line of the file holds the identifier; nothing when the file could not be read.
    std::optional<bool> InfContainsIdentifier(const std::string& file);

    // Raises latest to the file's DriverVer date when that is later; false when it cannot be read.
    bool GetLatestDriverDate(const std::string& file, CDriverDate& latest);

private:
    // Whether the file is an installed copy; nothing when that could not be found out.
    std::optional<bool> IsInstalledCopy(const std::string& file);

    IPackageStore& m_store;
    IDiagnostics& m_diagnostics;
    CPackageIdentity m_package;
};

} // namespace DriverTools

/*
 * Decides whether the installed driver package is older than the one carried, using only
 * IPackageStore queries. CheckDriverVersion first calls FindPackageInfs, which walks the store's
 * file list once per distinct name and keeps the files IsInstalledCopy accepts. A file is accepted
 * when it passes the store's name filter, its original name equals m_package.FileName, and one of
 * its lines holds m_package.Identifier. GetLatestDriverDate then raises one running date over
 * those files, and that date is compared with the packaged one. Any query that gives nothing ends
 * the whole check as Failed, with no partial answer.
 */
#include "external/drivertools/include/DriverVersionCheck.h"

#include <algorithm>
#include <set>
#include <utility>

namespace DriverTools
{

CDriverVersionCheck::CDriverVersionCheck(IPackageStore& store, IDiagnostics& diagnostics,
                                         CPackageIdentity package)
    : m_store(store), m_diagnostics(diagnostics), m_package(std::move(package))
{
}

EDriverCheckResult CDriverVersionCheck::CheckDriverVersion(std::string_view packagedDate)
{
    const auto copies = FindPackageInfs();
    if (!copies)
    {
        Diagnose(m_diagnostics, "Unable to get device IDs from INF file\n");
        return EDriverCheckResult::Failed;
    }
    // With no installed copies, latest stays NoInstalledDriverDate, and that value is what gets
    // compared with the packaged date.
    CDriverDate latest = NoInstalledDriverDate;
    // One unreadable or unparsable DriverVer fails the whole check rather than skipping that file.
    for (const std::string& file : *copies)
    {
        if (!GetLatestDriverDate(file, latest))
        {
            return EDriverCheckResult::Failed;
        }
    }
    const auto packaged = ParseDriverDate(packagedDate, m_diagnostics);
    if (!packaged)
    {
        return EDriverCheckResult::Failed;
    }
    Diagnose(m_diagnostics, "Installed version of %s: %s, Packaged version: %s\n", m_package.FileName.c_str(),
             FormatDriverDate(latest).c_str(), FormatDriverDate(*packaged).c_str());
    // Only a strictly earlier installed date recommends installing; equal dates give UpToDate.
    return latest < *packaged ? EDriverCheckResult::Recommend : EDriverCheckResult::UpToDate;
}

std::optional<std::vector<std::string>> CDriverVersionCheck::FindPackageInfs()
{
    const auto files = m_store.ListFiles();
    if (!files)
    {
        return std::nullopt;
    }
    std::vector<std::string> copies;
    std::set<std::string> seen;
    for (const std::string& file : *files)
    {
        // A name listed twice is one file.
        if (!seen.insert(file).second)
        {
            continue;
        }
        // A file whose status cannot be found out fails the whole search instead of being skipped.
        const auto isCopy = IsInstalledCopy(file);
        if (!isCopy)
        {
            return std::nullopt;
        }
        if (*isCopy)
        {
            copies.push_back(file);
        }
    }
    return copies;
}

std::optional<bool> CDriverVersionCheck::IsInstalledCopy(const std::string& file)
{
    // The cheap name test comes first, so files it rules out are never opened.
    if (!m_store.MayBeInstalledCopy(file))
    {
        return false;
    }
    const auto originalName = m_store.OriginalName(file);
    if (!originalName)
    {
        return std::nullopt;
    }
    // The comparison is exact and case-sensitive: "Foo.inf" does not match "foo.inf".
    if (*originalName != m_package.FileName)
    {
        return false;
    }
    const auto holdsIdentifier = InfContainsIdentifier(file);
    // The diagnostic is written only when the file was read and lacks the identifier; a read
    // failure passes through as nothing and fails the search.
    if (holdsIdentifier && !*holdsIdentifier)
    {
        Diagnose(m_diagnostics, "Identifier %s not found in INF file %s\n", m_package.Identifier.c_str(),
                 file.c_str());
    }
    return holdsIdentifier;
}

std::optional<bool> CDriverVersionCheck::InfContainsIdentifier(const std::string& file)
{
    const auto lines = m_store.Lines(file);
    if (!lines)
    {
        return std::nullopt;
    }
    // The identifier may appear anywhere inside a line, and the match is case-sensitive.
    return std::any_of(lines->begin(), lines->end(),
                       [this](const std::string& line)
                       { return line.find(m_package.Identifier) != std::string::npos; });
}

bool CDriverVersionCheck::GetLatestDriverDate(const std::string& file, CDriverDate& latest)
{
    const auto driverVer = m_store.DriverVer(file);
    if (!driverVer)
    {
        return false;
    }
    const auto date = ParseDriverDate(*driverVer, m_diagnostics);
    if (!date)
    {
        return false;
    }
    // Relies on CDriverDate ordering; the later of the two dates is kept, so the order of the
    // files does not matter.
    latest = std::max(latest, *date);
    return true;
}

} // namespace DriverTools

/*
 * Lists the udev rules files that take effect, across the configured directories, and reads a
 * file's text or its DriverVer value. ListFiles walks the directories in their given order. It
 * skips any directory that resolves to one already listed and keeps only the first file of each
 * name, and it returns nothing when any directory exists but cannot be listed. Read sends every
 * file read through the injected reader and writes a diagnostic when a read fails, so Lines and
 * DriverVer only return nothing.
 */
#include "external/drivertools/linux/UdevRulesStore.h"

#include <algorithm>
#include <system_error>
#include <utility>

namespace DriverTools
{

namespace
{

bool IsMissingDirectory(const std::error_code& error)
{
    // A missing directory, or a path whose component is not a directory, counts as empty rather
    // than as a failure.
    return error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory;
}

std::string_view TrimLeadingBlanks(std::string_view text)
{
    // With only blanks, find_first_not_of gives npos, and the min clamps it to the length. For
    // example, "  \t" becomes "".
    return text.substr(std::min(text.find_first_not_of(" \t"), text.size()));
}

// The value of a "DriverVer=value" line, which may be commented out with "#".
std::optional<std::string_view> DriverVerValue(std::string_view line)
{
    constexpr std::string_view key = "DriverVer";
    line = TrimLeadingBlanks(line);
    if (line.starts_with('#'))
    {
        line = TrimLeadingBlanks(line.substr(1));
    }
    if (!line.starts_with(key))
    {
        return std::nullopt;
    }
    line = TrimLeadingBlanks(line.substr(key.size()));
    if (!line.starts_with('='))
    {
        return std::nullopt;
    }
    line = TrimLeadingBlanks(line.substr(1));
    // Trailing blanks are cut off. For an empty value, npos + 1 wraps to 0, which yields "".
    return line.substr(0, line.find_last_not_of(" \t") + 1);
}

} // namespace

std::vector<std::filesystem::path> CUdevRulesStore::SystemRulesDirectories()
{
    return {"/etc/udev/rules.d", "/run/udev/rules.d", "/usr/lib/udev/rules.d", "/lib/udev/rules.d"};
}

CUdevRulesStore::CUdevRulesStore(std::vector<std::filesystem::path> directories, ITextFileReader& reader,
                                 IDiagnostics& diagnostics)
    : m_directories(std::move(directories)), m_reader(reader), m_diagnostics(diagnostics)
{
}

std::optional<std::vector<std::string>> CUdevRulesStore::ListFiles()
{
    std::vector<std::filesystem::path> seen;
    std::set<std::string> names;
    std::vector<std::string> files;
    for (const std::filesystem::path& directory : m_directories)
    {
        if (!ListDirectory(directory, seen, names, files))
        {
            return std::nullopt;
        }
    }
    return files;
}

bool CUdevRulesStore::ListDirectory(const std::filesystem::path& directory,
                                    std::vector<std::filesystem::path>& seen, std::set<std::string>& names,
                                    std::vector<std::string>& files)
{
    std::error_code error;
    const std::filesystem::path canonical = std::filesystem::canonical(directory, error);
    // The comparison uses the resolved path, so /lib linked to /usr/lib is listed only once. A
    // failed resolution skips both this check and the listing.
    if (!error && std::find(seen.begin(), seen.end(), canonical) != seen.end())
    {
        return true;
    }
    std::vector<std::string> directoryNames;
    if (!error)
    {
        // Both the constructor and increment report into error, and the loop stops at the first
        // one. A failure partway through discards the names gathered so far.
        for (std::filesystem::directory_iterator entry(canonical, error), end; !error && entry != end;
             entry.increment(error))
        {
            directoryNames.push_back(entry->path().filename().string());
        }
    }
    if (error)
    {
        // Through the short-circuit, a missing directory yields true with no diagnostic, while any
        // other error is diagnosed and yields false, which makes ListFiles return nothing.
        return IsMissingDirectory(error) || ReportUnlistable(directory, error);
    }
    // A directory is marked as seen only after it has been listed completely.
    seen.push_back(canonical);
    std::sort(directoryNames.begin(), directoryNames.end());
    for (const std::string& name : directoryNames)
    {
        // udev reads only the first file of a name: /etc overrides the package's /usr/lib.
        if (names.insert(name).second)
        {
            // The path is built from the directory as configured, not from its resolved form.
            files.push_back((directory / name).string());
        }
    }
    return true;
}

bool CUdevRulesStore::ReportUnlistable(const std::filesystem::path& directory, const std::error_code& error)
{
    Diagnose(m_diagnostics, "Unable to list udev rules directory %s. Error %d\n", directory.c_str(),
             error.value());
    return false;
}

bool CUdevRulesStore::MayBeInstalledCopy(const std::string&) const
{
    // This returns true for every file, so no file is opened here.
    return true;
}

std::optional<std::string> CUdevRulesStore::OriginalName(const std::string& file)
{
    // Only the file name is kept: "/usr/lib/udev/rules.d/a.rules" becomes "a.rules".
    return std::filesystem::path(file).filename().string();
}

std::optional<std::vector<std::string>> CUdevRulesStore::Lines(const std::string& file)
{
    const auto text = Read(file);
    if (!text)
    {
        // Read has already written the diagnostic.
        return std::nullopt;
    }
    const auto lines = SplitLines(*text);
    return std::vector<std::string>(lines.begin(), lines.end());
}

std::optional<std::string> CUdevRulesStore::DriverVer(const std::string& file)
{
    const auto text = Read(file);
    if (!text)
    {
        return std::nullopt;
    }
    // The first matching line wins, commented or not, and any later DriverVer lines are ignored.
    for (const std::string_view line : SplitLines(*text))
    {
        if (const auto value = DriverVerValue(line))
        {
            return std::string(*value);
        }
    }
    Diagnose(m_diagnostics, "No DriverVer line in %s\n", file.c_str());
    return std::nullopt;
}

std::optional<std::string> CUdevRulesStore::Read(const std::string& file)
{
    // If the reader fails without setting an error, the diagnostic shows 0.
    int systemError = 0;
    auto text = m_reader.Read(file, systemError);
    if (!text)
    {
        Diagnose(m_diagnostics, "Unable to read %s. Error %d\n", file.c_str(), systemError);
    }
    return text;
}

} // namespace DriverTools

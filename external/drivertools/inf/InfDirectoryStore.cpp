/*
 * Serves package files from one directory. Each query reopens and reparses its file through Open,
 * which reads via the injected ITextFileReader, so nothing is cached between calls. ListFiles
 * names the *.inf files, and the other queries take those names back and resolve them under
 * m_directory.
 */
#include "external/drivertools/inf/InfDirectoryStore.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <system_error>
#include <utility>

namespace DriverTools
{

namespace
{

bool HasInfExtension(const std::filesystem::path& path)
{
    // Lowercased first, so "DRIVER.INF" counts as well.
    std::string extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".inf";
}

} // namespace

CInfDirectoryStore::CInfDirectoryStore(std::filesystem::path directory, ITextFileReader& reader,
                                       IDiagnostics& diagnostics)
    : m_directory(std::move(directory)), m_reader(reader), m_diagnostics(diagnostics)
{
}

std::optional<std::vector<std::string>> CInfDirectoryStore::ListFiles()
{
    std::error_code error;
    std::vector<std::string> names;
    // Iteration stops at the first error, and any error discards every name gathered so far.
    for (std::filesystem::directory_iterator entry(m_directory, error), end; !error && entry != end;
         entry.increment(error))
    {
        if (HasInfExtension(entry->path()))
        {
            names.push_back(entry->path().filename().string());
        }
    }
    if (error)
    {
        Diagnose(m_diagnostics, "Failed getting INF file list\n");
        return std::nullopt;
    }
    // Byte order, not numeric: "oem10.inf" sorts before "oem2.inf".
    std::sort(names.begin(), names.end());
    return names;
}

bool CInfDirectoryStore::MayBeInstalledCopy(const std::string& file) const
{
    // Case-sensitive substring anywhere in the name, not only a prefix: "myoem.inf" passes,
    // "OEM1.inf" does not.
    return file.find("oem") != std::string::npos;
}

std::optional<std::string> CInfDirectoryStore::OriginalName(const std::string& file)
{
    const auto inf = Open(file);
    if (!inf)
    {
        return std::nullopt;
    }
    // A file without the comment gets a diagnostic and gives nothing, which the driver check
    // treats as a failed search.
    if (!inf->OriginalName())
    {
        Diagnose(m_diagnostics, "Unable to retreive original file information from %s. Error %d\n",
                 file.c_str(), ENODATA);
    }
    return inf->OriginalName();
}

std::optional<std::vector<std::string>> CInfDirectoryStore::Lines(const std::string& file)
{
    const auto inf = Open(file);
    if (!inf)
    {
        return std::nullopt;
    }
    std::vector<std::string> lines;
    // Sections come in file order; lines before the first section were dropped while parsing and
    // never appear here.
    for (const CInfSection& section : inf->Sections())
    {
        for (const CInfLine& line : section.Lines)
        {
            lines.push_back(line.Text);
        }
    }
    return lines;
}

std::optional<std::string> CInfDirectoryStore::DriverVer(const std::string& file)
{
    const auto inf = Open(file);
    if (!inf)
    {
        return std::nullopt;
    }
    // The key and the section name are matched without regard to case, so "driverver" is found
    // too.
    auto value = inf->VersionValue("DriverVer");
    if (!value)
    {
        Diagnose(m_diagnostics, "Unable to call SetupQueryInfVersionInformation. Error %d", ENODATA);
    }
    return value;
}

std::optional<CInfText> CInfDirectoryStore::Open(const std::string& file)
{
    int systemError = 0;
    // The name from ListFiles is joined under the store's directory, so only files of that
    // directory are read.
    const auto text = m_reader.Read(m_directory / file, systemError);
    if (!text)
    {
        Diagnose(m_diagnostics, "Invalid handle value. Error %d\n", systemError);
        return std::nullopt;
    }
    return CInfText::Parse(*text);
}

} // namespace DriverTools

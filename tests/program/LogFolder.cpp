/*
 * Makes a fresh temporary folder for one test's run and removes it, with everything in it, when
 * the object is destroyed. Log files are found by their name pattern in its log subfolder, sorted,
 * and read whole.
 */
#include "tests/program/LogFolder.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace ProgramTest
{

CLogFolder::CLogFolder()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "frelk-log-XXXXXX").string();
    // mkdtemp replaces the six X's in the buffer itself; if it fails, the path stays empty.
    m_path = mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
}

CLogFolder::~CLogFolder()
{
    std::filesystem::remove_all(m_path);
}

std::vector<std::filesystem::path> CLogFolder::RunFiles() const
{
    std::vector<std::filesystem::path> files;
    std::error_code error;
    // The error_code overloads end the loop on a missing or unreadable folder instead of throwing.
    for (std::filesystem::directory_iterator it(LogDirectory(), error), end; !error && it != end;
         it.increment(error))
    {
        const std::string name = it->path().filename().string();
        if (name.starts_with("frelk-os-update-") && name.ends_with(".log"))
        {
            files.push_back(it->path());
        }
    }
    // Sorted by name, so the last entry is the one that LogFile returns.
    std::sort(files.begin(), files.end());
    return files;
}

std::filesystem::path CLogFolder::LogFile() const
{
    const std::vector<std::filesystem::path> files = RunFiles();
    return files.empty() ? std::filesystem::path() : files.back();
}

std::string CLogFolder::Text() const
{
    return Text(LogFile());
}

std::string CLogFolder::Text(const std::filesystem::path& file)
{
    std::ostringstream text;
    // A file that cannot be opened gives an empty text.
    text << std::ifstream(file).rdbuf();
    return text.str();
}

} // namespace ProgramTest

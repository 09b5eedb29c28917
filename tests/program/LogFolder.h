// A state folder of its own for one run of the program (its XDG_STATE_HOME), so that the run's
// diagnostic log can be read and named.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace ProgramTest
{

class CLogFolder
{
public:
    CLogFolder();
    ~CLogFolder();
    CLogFolder(const CLogFolder&) = delete;
    CLogFolder& operator=(const CLogFolder&) = delete;

    // The folder itself, for a log opened in this process.
    std::filesystem::path LogDirectory() const { return m_path / "frelk-os-update"; }
    std::string Variable() const { return "XDG_STATE_HOME=" + m_path.string(); }
    // The runs' files, oldest first.
    std::vector<std::filesystem::path> RunFiles() const;
    // The newest run's file (empty when there is none): the run's, where only one ran.
    std::filesystem::path LogFile() const;
    // The line a failure text ends with when it names this log.
    std::string Hint() const { return "Details are in the log " + LogFile().string(); }
    std::string Text() const;
    static std::string Text(const std::filesystem::path& file);

private:
    std::filesystem::path m_path;
};

} // namespace ProgramTest

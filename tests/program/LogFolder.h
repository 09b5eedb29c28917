// A state folder of its own for one run of the program (its XDG_STATE_HOME), so that the run's
// diagnostic log can be read and named.
#pragma once

#include <filesystem>
#include <string>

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
    std::filesystem::path LogFile() const { return LogDirectory() / "frelk-os-update.log"; }
    // The line a failure text ends with when it names this log.
    std::string Hint() const { return "Details are in the log " + LogFile().string(); }
    std::string Text() const;

private:
    std::filesystem::path m_path;
};

} // namespace ProgramTest

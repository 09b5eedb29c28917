// The diagnostic log: what a user sends when a real instrument misbehaves. One file per run in the
// user's state folder (DefaultLogDirectory), the last few runs kept, each bounded in size, every
// line with a UTC time stamp. It keeps diagnostics off the user's screen; --verbose copies each
// line to standard error as well.
//
// Thread-safe: one lock guards the file, so any thread may write (the transport threads do not:
// they only signal the GUI thread).
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

namespace Frelk::Log
{

struct CLogLimits
{
    // Past this size a run's file gets one closing line and nothing more.
    std::uint64_t LargestFile = 1024 * 1024;
    // Files kept, this run's included.
    int KeptRuns = 5;
};

class CDiagnosticLog
{
public:
    CDiagnosticLog() = default;
    ~CDiagnosticLog();
    CDiagnosticLog(const CDiagnosticLog&) = delete;
    CDiagnosticLog& operator=(const CDiagnosticLog&) = delete;

    // Shifts the earlier runs' files (frelk-os-update.log becomes .1, and so on; the oldest goes)
    // and starts this run's file in directory, which is made when missing. False when no file
    // could be opened: the log then writes only to standard error, if echoing.
    bool Open(const std::filesystem::path& directory, CLogLimits limits = {});
    // Every line also goes to standard error.
    void SetEcho(bool echo);

    // One line, or several separated by newlines; a trailing newline is not needed.
    void Write(std::string_view text);
    void WriteFormatted(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // This run's file, empty when none is open.
    std::filesystem::path Path() const;

private:
    void WriteLocked(const std::string& stamped);

    mutable std::mutex m_lock;
    std::FILE* m_file = nullptr;  // guarded by m_lock
    std::filesystem::path m_path; // guarded by m_lock
    std::uint64_t m_written = 0;  // guarded by m_lock
    std::uint64_t m_largest = 0;  // guarded by m_lock
    bool m_echo = false;          // guarded by m_lock
};

// On Linux $XDG_STATE_HOME/frelk-os-update, or $HOME/.local/state/frelk-os-update; on Windows
// %LOCALAPPDATA%\frelk-os-update. Empty when the system names no such folder.
std::filesystem::path DefaultLogDirectory();

// Where the log file is, in the system's own notation, for the help text.
std::string_view DefaultLogLocation();

// The program's one log.
CDiagnosticLog& ProgramLog();

// Opens the program's log in DefaultLogDirectory() and writes firstLine (the program and its
// version). GUI thread, at start-up.
void StartProgramLog(bool echo, std::string_view firstLine);

// The line a failure text ends with, naming this run's log file; empty when there is none.
std::string LogHint();

// The failure text, then LogHint() on a line of its own; the text alone when there is no log.
std::string WithLogHint(std::string_view failure);

} // namespace Frelk::Log

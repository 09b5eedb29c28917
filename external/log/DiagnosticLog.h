// The diagnostic log: what a user sends when a real instrument misbehaves. It holds what the
// program did (driver check, USB events and errors, each request and reply) and, in the same
// order, every text the user was shown and every answer given, so that the file tells the run's
// whole story. It keeps diagnostics off the user's screen; --verbose copies each line to standard
// error as well.
//
// One file per run in the user's state folder (DefaultLogDirectory), named by the run's start and
// process id, so that runs at the same time never share, shift or empty each other's file; every
// line has a UTC time stamp and holds no control characters. The newest few runs are kept, and
// the newest few runs that started an update besides them, so that listings and runs that found
// no instrument never push an update's file out. A file is bounded in size, and a file that can
// no longer be written (a full disk, a file size limit) ends the file, never the program.
//
// Thread-safe: one lock guards the file, so any thread may write (the transport threads do not:
// they only signal the GUI thread).
#pragma once

#include <chrono>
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
    // Past this size a run's file gets one closing line, and after it only what the user is shown.
    std::uint64_t LargestFile = 1024 * 1024;
    // The room past LargestFile for what the user is shown, so that a long run still ends with its
    // outcome.
    std::uint64_t ShownReserve = 64 * 1024;
    // Runs kept, this one included; as many runs that started an update are kept besides them.
    int KeptRuns = 5;
    // How long a run waits for another that is making its file; after it nothing old is removed.
    std::chrono::milliseconds LockWait{500};
};

// What the user sees or says, as the log marks it.
enum class EShown
{
    // A text in the window or on standard output.
    Text,
    // A text on standard error.
    Notice,
    Question,
    Answer,
};

class CDiagnosticLog
{
public:
    CDiagnosticLog() = default;
    ~CDiagnosticLog();
    CDiagnosticLog(const CDiagnosticLog&) = delete;
    CDiagnosticLog& operator=(const CDiagnosticLog&) = delete;

    // Starts this run's file in directory, which is made (open to the user alone) when missing,
    // and removes the files of ended runs past the ones kept. False when no file could be made:
    // the log then writes only to standard error, if echoing.
    bool Open(const std::filesystem::path& directory, CLogLimits limits = {});
    // Every line also goes to standard error.
    void SetEcho(bool echo);

    // One line, or several separated by newlines; a trailing newline is not needed.
    void Write(std::string_view text);
    void WriteFormatted(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // A text as the user was shown it (or the answer as given), each line marked with its kind.
    void WriteShown(EShown kind, std::string_view text);

    // This run has started an update: its file is kept like an update's. Once per run is enough.
    void MarkUpdateRun();

    // The last line of a program that cannot go on, and the hint that names the file (empty when
    // there is none). It waits for the lock a moment only: the thread that fails may hold it.
    std::string WriteLastLine(std::string_view text);

    // This run's file, empty when none was opened. After a write failed it still names the file,
    // which holds what was written before.
    std::filesystem::path Path() const;

private:
    void WriteLines(std::string_view prefix, std::string_view text, bool shown);
    void WriteLocked(const std::string& stamped, bool shown);
    void StopFile(int error);

    mutable std::mutex m_lock;
    std::FILE* m_file = nullptr;  // guarded by m_lock
    std::filesystem::path m_path; // guarded by m_lock
    CLogLimits m_limits;          // guarded by m_lock
    std::uint64_t m_written = 0;  // guarded by m_lock
    bool m_echo = false;          // guarded by m_lock
    bool m_updateRun = false;     // guarded by m_lock
};

// On Linux $XDG_STATE_HOME/frelk-os-update, or $HOME/.local/state/frelk-os-update; on Windows
// %LOCALAPPDATA%\frelk-os-update. Empty when the system names no such folder.
std::filesystem::path DefaultLogDirectory();

// Where the log files are, in the system's own notation, for the help text.
std::string_view DefaultLogLocation();

// The program's one log.
CDiagnosticLog& ProgramLog();

// Opens the program's log in DefaultLogDirectory() and writes firstLine (the program and its
// version). GUI thread, at start-up.
void StartProgramLog(bool echo, std::string_view firstLine);

// ProgramLog().WriteShown: every front-end's texts and answers pass here on their way to the user.
void LogShown(EShown kind, std::string_view text);

// The line a failure text ends with, naming this run's log file; empty when there is none.
std::string LogHint();

// The failure text, then LogHint() on a line of its own; the text alone when there is no log.
std::string WithLogHint(std::string_view failure);

} // namespace Frelk::Log

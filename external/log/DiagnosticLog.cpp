#include "external/log/DiagnosticLog.h"

#include "external/log/PrintableText.h"
#include "external/log/RunFiles.h"
#include "external/log/platform/LogFile.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <system_error>
#include <thread>

namespace Frelk::Log
{

namespace
{

// The update list names only files that still exist; it never grows past a small size.
constexpr std::size_t LargestUpdateList = 64 * 1024;
// Tries for a free name when runs start in the same millisecond with the same process id (a
// process id used again).
constexpr int NameAttempts = 8;

// "2026-12-16T21:30:05.123Z "
std::string TimeStamp()
{
    using namespace std::chrono;
    const auto now = floor<milliseconds>(system_clock::now());
    const auto day = floor<days>(now);
    const year_month_day date(day);
    const hh_mm_ss time(now - day);
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()), static_cast<int>(time.subseconds().count()));
    return text;
}

std::string_view ShownPrefix(EShown kind)
{
    switch (kind)
    {
    case EShown::Text:
        return "shown: ";
    case EShown::Notice:
        return "shown on standard error: ";
    case EShown::Question:
        return "asked: ";
    case EShown::Answer:
        return "answered: ";
    }
    return "shown: ";
}

std::string HintFor(const std::filesystem::path& path)
{
    return "Details are in the log " + path.string();
}

bool IsPlainFile(const std::filesystem::path& path)
{
    std::error_code error;
    return std::filesystem::symlink_status(path, error).type() == std::filesystem::file_type::regular;
}

// A process that opens a log again (tests do) counts on from its last name, so that its names sort
// by their start within a millisecond too.
std::FILE* CreateNewRunFile(const std::filesystem::path& directory, std::filesystem::path& path)
{
    static std::atomic<int> opened{0};
    const auto start = std::chrono::system_clock::now();
    const int first = opened.fetch_add(1);
    for (int attempt = first; attempt < first + NameAttempts; ++attempt)
    {
        path = directory / RunFileName(start, ProcessId(), attempt);
        if (std::FILE* file = CreateRunFile(path))
        {
            return file;
        }
        if (errno != EEXIST)
        {
            break;
        }
    }
    path.clear();
    return nullptr;
}

std::set<std::string> ReadUpdateList(const std::filesystem::path& directory)
{
    return ParseUpdateList(ReadFolderFile(directory / UpdateListName, LargestUpdateList).value_or(""));
}

// Under the folder's lock. Files that someone else removed leave the update list as well.
void RemoveOldRuns(const std::filesystem::path& directory, int keptRuns)
{
    std::vector<std::string> names;
    std::error_code error;
    for (std::filesystem::directory_iterator it(directory, error), end; !error && it != end;
         it.increment(error))
    {
        const std::string name = it->path().filename().string();
        if (IsRunFileName(name) && IsPlainFile(it->path()))
        {
            names.push_back(name);
        }
    }
    const std::set<std::string> updateRuns = ReadUpdateList(directory);
    for (const std::string& name : RunsToRemove(names, updateRuns, keptRuns))
    {
        RemoveEndedRun(directory / name);
    }
    std::set<std::string> present;
    for (const std::string& name : updateRuns)
    {
        if (IsPlainFile(directory / name))
        {
            present.insert(name);
        }
    }
    if (present != updateRuns)
    {
        ReplaceFolderFile(directory / UpdateListName, UpdateListText(present));
    }
}

} // namespace

CDiagnosticLog::~CDiagnosticLog()
{
    if (m_file != nullptr)
    {
        std::fclose(m_file);
    }
}

bool CDiagnosticLog::Open(const std::filesystem::path& directory, CLogLimits limits)
{
    const std::lock_guard lock(m_lock);
    if (m_file != nullptr)
    {
        std::fclose(m_file);
        m_file = nullptr;
    }
    m_path.clear();
    m_updateRun = false;
    if (directory.empty() || !PrepareLogFolder(directory))
    {
        return false;
    }
    const CFolderLock folderLock(directory, limits.LockWait);
    m_file = CreateNewRunFile(directory, m_path);
    if (m_file == nullptr)
    {
        return false;
    }
    // Never without the lock: another run may be making its file or marking it.
    if (folderLock.IsHeld())
    {
        RemoveOldRuns(directory, std::max(limits.KeptRuns, 1));
    }
    m_limits = limits;
    m_written = 0;
    return true;
}

void CDiagnosticLog::SetEcho(bool echo)
{
    const std::lock_guard lock(m_lock);
    m_echo = echo;
}

void CDiagnosticLog::Write(std::string_view text)
{
    WriteLines({}, text, false);
}

void CDiagnosticLog::WriteFormatted(const char* format, ...)
{
    char text[1024];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    Write(text);
}

void CDiagnosticLog::WriteShown(EShown kind, std::string_view text)
{
    WriteLines(ShownPrefix(kind), text, true);
}

// Each line of a longer text gets its own stamp, so that every line of the file starts with one;
// a line holds no control character, so none can end it early or forge the next.
void CDiagnosticLog::WriteLines(std::string_view prefix, std::string_view text, bool shown)
{
    while (!text.empty() && text.back() == '\n')
    {
        text.remove_suffix(1);
    }
    const std::string stamp = TimeStamp();
    std::string stamped;
    for (std::size_t start = 0; start <= text.size();)
    {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        stamped += stamp;
        stamped += prefix;
        stamped += PrintableText(text.substr(start, end - start));
        stamped.push_back('\n');
        start = end + 1;
    }
    const std::lock_guard lock(m_lock);
    WriteLocked(stamped, shown);
}

void CDiagnosticLog::WriteLocked(const std::string& stamped, bool shown)
{
    if (m_echo)
    {
        std::fputs(stamped.c_str(), stderr);
    }
    if (m_file == nullptr)
    {
        return;
    }
    const std::uint64_t limit = m_limits.LargestFile + (shown ? m_limits.ShownReserve : 0);
    if (m_written >= limit)
    {
        return;
    }
    const bool reachesLargest =
        m_written < m_limits.LargestFile && m_written + stamped.size() >= m_limits.LargestFile;
    m_written += stamped.size();
    if (reachesLargest)
    {
        std::fputs(
            (TimeStamp() + "The log has reached its size limit; only what the user is shown follows.\n")
                .c_str(),
            m_file);
    }
    if (!reachesLargest || shown)
    {
        std::fputs(stamped.c_str(), m_file);
    }
    // Written through at once: the lines before a crash are the ones that matter.
    if (std::fflush(m_file) != 0 || std::ferror(m_file) != 0)
    {
        StopFile(errno);
    }
}

// The file ends where writing failed; the program goes on, and standard error says so once.
void CDiagnosticLog::StopFile(int error)
{
    std::fclose(m_file);
    m_file = nullptr;
    std::fprintf(stderr,
                 "frelk-os-update: the diagnostic log %s cannot be written any more (%s); the program goes "
                 "on without it.\n",
                 m_path.string().c_str(), std::strerror(error));
}

// The folder's lock may take a moment: the writers are not held up meanwhile.
void CDiagnosticLog::MarkUpdateRun()
{
    std::filesystem::path path;
    std::chrono::milliseconds wait{};
    {
        const std::lock_guard lock(m_lock);
        if (m_updateRun || m_path.empty())
        {
            return;
        }
        m_updateRun = true;
        path = m_path;
        wait = m_limits.LockWait;
    }
    const std::filesystem::path directory = path.parent_path();
    const CFolderLock folderLock(directory, wait);
    if (!folderLock.IsHeld())
    {
        return;
    }
    std::set<std::string> names = ReadUpdateList(directory);
    names.insert(path.filename().string());
    ReplaceFolderFile(directory / UpdateListName, UpdateListText(names));
}

std::string CDiagnosticLog::WriteLastLine(std::string_view text)
{
    // Tried for a while rather than waited for: the holder may be the very thread that failed.
    // Polled, as ThreadSanitizer does not see a timed lock taken, only its release.
    std::unique_lock lock(m_lock, std::try_to_lock);
    for (int tries = 0; !lock.owns_lock() && tries < 40; ++tries)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        static_cast<void>(lock.try_lock());
    }
    if (!lock.owns_lock())
    {
        return {};
    }
    WriteLocked(TimeStamp() + PrintableText(text) + "\n", true);
    return m_path.empty() ? std::string() : HintFor(m_path);
}

std::filesystem::path CDiagnosticLog::Path() const
{
    const std::lock_guard lock(m_lock);
    return m_path;
}

CDiagnosticLog& ProgramLog()
{
    static CDiagnosticLog log;
    return log;
}

void StartProgramLog(bool echo, std::string_view firstLine)
{
    CDiagnosticLog& log = ProgramLog();
    log.SetEcho(echo);
    const std::filesystem::path directory = DefaultLogDirectory();
    if (!log.Open(directory))
    {
        log.WriteFormatted("No diagnostic log file in %s", directory.string().c_str());
    }
    log.Write(firstLine);
}

void LogShown(EShown kind, std::string_view text)
{
    ProgramLog().WriteShown(kind, text);
}

std::string LogHint()
{
    const std::filesystem::path path = ProgramLog().Path();
    return path.empty() ? std::string() : HintFor(path);
}

std::string WithLogHint(std::string_view failure)
{
    const std::string hint = LogHint();
    return hint.empty() ? std::string(failure) : std::string(failure) + "\n" + hint;
}

} // namespace Frelk::Log

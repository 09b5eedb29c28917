#include "external/log/DiagnosticLog.h"

#include "external/log/platform/LogFile.h"

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <system_error>

namespace Frelk::Log
{

namespace
{

constexpr const char* FileName = "frelk-os-update.log";

std::filesystem::path RunFile(const std::filesystem::path& directory, int age)
{
    return directory / (age == 0 ? std::string(FileName) : std::string(FileName) + "." + std::to_string(age));
}

// Keeps the newest keptRuns - 1 earlier files, so that this run's makes keptRuns.
void ShiftEarlierRuns(const std::filesystem::path& directory, int keptRuns)
{
    std::error_code ignored;
    std::filesystem::remove(RunFile(directory, keptRuns - 1), ignored);
    for (int age = keptRuns - 2; age >= 0; --age)
    {
        std::filesystem::rename(RunFile(directory, age), RunFile(directory, age + 1), ignored);
    }
}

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
        m_path.clear();
    }
    if (directory.empty())
    {
        return false;
    }
    std::error_code error;
    std::filesystem::create_directories(directory, error);
    ShiftEarlierRuns(directory, std::max(limits.KeptRuns, 1));
    const std::filesystem::path path = RunFile(directory, 0);
    m_file = OpenLogFile(path);
    if (m_file == nullptr)
    {
        return false;
    }
    m_path = path;
    m_written = 0;
    m_largest = limits.LargestFile;
    return true;
}

void CDiagnosticLog::SetEcho(bool echo)
{
    const std::lock_guard lock(m_lock);
    m_echo = echo;
}

void CDiagnosticLog::Write(std::string_view text)
{
    while (!text.empty() && text.back() == '\n')
    {
        text.remove_suffix(1);
    }
    // Each line of a longer text gets its own stamp, so that every line of the file starts with one.
    const std::string stamp = TimeStamp();
    std::string stamped;
    for (std::size_t start = 0; start <= text.size();)
    {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        stamped += stamp;
        stamped.append(text.substr(start, end - start));
        stamped.push_back('\n');
        start = end + 1;
    }
    const std::lock_guard lock(m_lock);
    WriteLocked(stamped);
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

void CDiagnosticLog::WriteLocked(const std::string& stamped)
{
    if (m_echo)
    {
        std::fputs(stamped.c_str(), stderr);
    }
    if (m_file == nullptr || m_written >= m_largest)
    {
        return;
    }
    m_written += stamped.size();
    if (m_written >= m_largest)
    {
        std::fputs((TimeStamp() + "The log has reached its size limit; later lines are left out.\n").c_str(),
                   m_file);
    }
    else
    {
        std::fputs(stamped.c_str(), m_file);
    }
    // Written through at once: the lines before a crash are the ones that matter.
    std::fflush(m_file);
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

std::string LogHint()
{
    const std::filesystem::path path = ProgramLog().Path();
    return path.empty() ? std::string() : "Details are in the log " + path.string();
}

std::string WithLogHint(std::string_view failure)
{
    const std::string hint = LogHint();
    return hint.empty() ? std::string(failure) : std::string(failure) + "\n" + hint;
}

} // namespace Frelk::Log

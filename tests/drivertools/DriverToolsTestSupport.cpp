/*
 * Implements the test helpers. A scratch directory gets a unique name on construction, is removed
 * with all its contents on destruction, and has Write and Read work on paths relative to it. A
 * diagnostics sink joins its recorded lines for matching. A task queue hands out, through Poster,
 * a callable that any thread may use to enqueue work; RunUntil then runs that work on the calling
 * thread. The queue is shared between posting threads and the runner under one mutex.
 */
#include "tests/drivertools/DriverToolsTestSupport.h"

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <stdlib.h>

namespace DriverToolsTest
{

CScratchDirectory::CScratchDirectory()
{
    // mkdtemp overwrites the trailing XXXXXX in place, so the buffer must be writable and end in
    // exactly those six characters.
    std::string name = (std::filesystem::temp_directory_path() / "frelk-drivertools-test-XXXXXX").string();
    if (::mkdtemp(name.data()) == nullptr)
    {
        throw std::runtime_error("cannot make a scratch directory");
    }
    // m_path is set only after success; a throw from the constructor means the destructor never
    // runs, so nothing is removed.
    m_path = name;
}

CScratchDirectory::~CScratchDirectory()
{
    // Errors are swallowed so that cleanup in a destructor never throws.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

std::filesystem::path CScratchDirectory::Write(const std::filesystem::path& relative, std::string_view text,
                                               std::filesystem::perms permissions) const
{
    const std::filesystem::path path = m_path / relative;
    std::filesystem::create_directories(path.parent_path());
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before its mode is changed.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    // Replaces all mode bits with permissions, e.g. 0755 makes a written script executable.
    std::filesystem::permissions(path, permissions);
    return path;
}

std::string CScratchDirectory::Read(const std::filesystem::path& relative) const
{
    // A missing file leaves nothing to copy, so Read returns an empty string rather than throwing.
    std::ifstream file(m_path / relative, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

bool CRecordedDiagnostics::Contains(std::string_view text) const
{
    // Searching the joined text lets a match span two recorded lines.
    return All().find(text) != std::string::npos;
}

std::string CRecordedDiagnostics::All() const
{
    std::string all;
    // Lines are joined without a separator; writers add their own newline, as the expected texts
    // show.
    for (const std::string& line : Lines)
    {
        all += line;
    }
    return all;
}

DriverTools::IInstallerRunner::PostFunction CPostedTasks::Poster()
{
    // The callable captures this, so the CPostedTasks must outlive every thread that may still
    // post.
    return [this](std::function<void()> task)
    {
        {
            std::lock_guard lock(m_lock);
            m_tasks.push_back(std::move(task));
        }
        // Notifying after the lock is released lets the woken runner take the lock at once.
        m_posted.notify_all();
    };
}

bool CPostedTasks::RunUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The condition is checked before each wait, so a condition that already holds returns true
    // without running a task.
    while (!condition())
    {
        std::function<void()> task;
        {
            std::unique_lock lock(m_lock);
            // The predicate form ignores spurious wakeups; false comes back only when the deadline
            // passes with the queue still empty.
            if (!m_posted.wait_until(lock, deadline, [this] { return !m_tasks.empty(); }))
            {
                return false;
            }
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        // Running the task outside the lock lets it post further tasks without deadlocking on
        // m_lock.
        task();
    }
    return true;
}

} // namespace DriverToolsTest

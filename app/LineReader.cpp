/*
 * A reader thread started in the constructor reads chunks from the input, splits them into lines
 * and hands each to a bounded queue guarded by m_lock, calling notify after each line and once at
 * the end. The GUI thread takes lines without blocking (TakeLine) or blocks for one (WaitLine).
 * Every change to the queue or its flags wakes m_changed, so a reader held by a full queue resumes
 * as soon as a line is taken. The destructor sets m_stopping, wakes all waiters and stops the
 * input before joining the thread.
 */
#include "app/LineReader.h"

#include <array>

CLineReader::CLineReader(int fd, std::function<void()> notify)
    : m_input(fd), m_terminal(m_input.IsTerminal()), m_notify(std::move(notify))
{
    m_thread = std::thread([this] { Run(); });
}

CLineReader::~CLineReader()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Set before the input is stopped, so that a Publish woken here returns Stopped and Run
        // ends before the join.
        m_stopping = true;
    }
    m_changed.notify_all();
    m_input.Stop();
    m_thread.join();
}

// Runs on the reader thread.
void CLineReader::Run()
{
    std::array<char, 4096> buffer{};
    std::string line;
    // The line before was cut at its length: a line end right after it ends that line, no other.
    bool cut = false;
    std::size_t count = 0;
    ERead state = ERead::More;
    while ((state = m_input.Read(buffer.data(), buffer.size(), count)) == ERead::More)
    {
        for (std::size_t i = 0; i < count && state == ERead::More; ++i)
        {
            const bool lineEnd = buffer[i] == '\n';
            if (!lineEnd)
            {
                line.push_back(buffer[i]);
            }
            // A line is published at its line end or once it holds MaxLineLength bytes, and a line
            // end right after such a cut adds no empty line: 1024 bytes then a line end give one
            // line, and 1025 bytes then a line end give 1024 bytes and 1 byte.
            if ((lineEnd && !(cut && line.empty())) || line.size() == MaxLineLength)
            {
                state = Publish(std::move(line));
                line.clear();
            }
            cut = !lineEnd && line.empty();
        }
        if (state == ERead::Stopped)
        {
            return;
        }
    }
    // Read returned something other than More: a last line without a line end is still published,
    // then the end, unless the reader was stopped.
    if (state == ERead::Stopped || (!line.empty() && Publish(std::move(line)) == ERead::Stopped))
    {
        return;
    }
    PublishEnd();
}

// Runs on the reader thread. Waits while the queue is full, so that nothing more is read until
// someone takes a line.
CLineReader::ERead CLineReader::Publish(std::string line)
{
    if (!line.empty() && line.back() == '\r')
    {
        line.pop_back();
    }
    {
        std::unique_lock<std::mutex> guard(m_lock);
        // Blocks while MaxQueuedLines lines wait; TakeLine, WaitLine and the destructor each wake
        // it.
        m_changed.wait(guard, [this] { return m_lines.size() < MaxQueuedLines || m_stopping; });
        if (m_stopping)
        {
            return ERead::Stopped;
        }
        m_lines.push_back(std::move(line));
    }
    m_changed.notify_all();
    // notify runs outside the lock, so the GUI thread it posts to can lock at once.
    m_notify();
    return ERead::More;
}

void CLineReader::PublishEnd()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_ended = true;
    }
    m_changed.notify_all();
    m_notify();
}

std::optional<std::string> CLineReader::TakeLine()
{
    std::optional<std::string> line;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_lines.empty())
        {
            return std::nullopt;
        }
        line = std::move(m_lines.front());
        m_lines.pop_front();
    }
    m_changed.notify_all();
    return line;
}

bool CLineReader::HasEnded() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    // The input counts as ended only once every queued line has been taken.
    return m_ended && m_lines.empty();
}

std::optional<std::string> CLineReader::WaitLine()
{
    std::optional<std::string> line;
    {
        std::unique_lock<std::mutex> guard(m_lock);
        m_changed.wait(guard, [this] { return !m_lines.empty() || m_ended || m_waitStopped; });
        // After StopWaiting nothing is returned, even while lines wait in the queue.
        if (m_lines.empty() || m_waitStopped)
        {
            return std::nullopt;
        }
        line = std::move(m_lines.front());
        m_lines.pop_front();
    }
    m_changed.notify_all();
    return line;
}

void CLineReader::StopWaiting()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_waitStopped = true;
    }
    m_changed.notify_all();
}

#include "app/LineReader.h"

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

CLineReader::CLineReader(int fd, std::function<void()> notify)
    : m_fd(fd), m_terminal(isatty(fd) == 1), m_notify(std::move(notify))
{
    if (pipe2(m_stopPipe, O_CLOEXEC) != 0)
    {
        m_stopPipe[0] = m_stopPipe[1] = -1;
    }
    m_thread = std::thread([this] { Run(); });
}

CLineReader::~CLineReader()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_stopping = true;
    }
    m_changed.notify_all();
    if (m_stopPipe[1] >= 0)
    {
        const char stop = 0;
        [[maybe_unused]] const ssize_t written = write(m_stopPipe[1], &stop, 1);
    }
    m_thread.join();
    for (int end : m_stopPipe)
    {
        if (end >= 0)
        {
            close(end);
        }
    }
}

// Runs on the reader thread.
void CLineReader::Run()
{
    std::array<char, 4096> buffer{};
    std::string line;
    std::size_t count = 0;
    ERead state = ERead::More;
    while ((state = ReadMore(buffer, count)) == ERead::More)
    {
        for (std::size_t i = 0; i < count && state == ERead::More; ++i)
        {
            if (buffer[i] != '\n')
            {
                if (line.size() < MaxLineLength)
                {
                    line.push_back(buffer[i]);
                }
                continue;
            }
            state = Publish(std::move(line));
            line.clear();
        }
        if (state == ERead::Stopped)
        {
            return;
        }
    }
    if (state == ERead::Stopped || (!line.empty() && Publish(std::move(line)) == ERead::Stopped))
    {
        return;
    }
    PublishEnd();
}

// Runs on the reader thread. Without a stop pipe the reader could not be woken, so it reads
// nothing: the input counts as ended.
CLineReader::ERead CLineReader::ReadMore(std::array<char, 4096>& buffer, std::size_t& count)
{
    count = 0;
    if (m_stopPipe[0] < 0)
    {
        return ERead::Ended;
    }
    std::array<pollfd, 2> watched{{{m_fd, POLLIN, 0}, {m_stopPipe[0], POLLIN, 0}}};
    if (poll(watched.data(), watched.size(), -1) < 0)
    {
        return errno == EINTR ? ERead::More : ERead::Ended;
    }
    if (watched[1].revents != 0)
    {
        return ERead::Stopped;
    }
    const ssize_t read = ::read(m_fd, buffer.data(), buffer.size());
    if (read < 0)
    {
        return errno == EINTR || errno == EAGAIN ? ERead::More : ERead::Ended;
    }
    count = static_cast<std::size_t>(read);
    return read > 0 ? ERead::More : ERead::Ended;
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
        m_changed.wait(guard, [this] { return m_lines.size() < MaxQueuedLines || m_stopping; });
        if (m_stopping)
        {
            return ERead::Stopped;
        }
        m_lines.push_back(std::move(line));
    }
    m_changed.notify_all();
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
    return m_ended && m_lines.empty();
}

std::optional<std::string> CLineReader::WaitLine()
{
    std::optional<std::string> line;
    {
        std::unique_lock<std::mutex> guard(m_lock);
        m_changed.wait(guard, [this] { return !m_lines.empty() || m_ended; });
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

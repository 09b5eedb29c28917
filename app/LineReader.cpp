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
    std::string pending;
    ERead state = ERead::More;
    while ((state = ReadMore(pending)) == ERead::More)
    {
        for (std::size_t end = pending.find('\n'); end != std::string::npos; end = pending.find('\n'))
        {
            std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r')
            {
                line.pop_back();
            }
            Publish(std::move(line));
        }
    }
    if (state == ERead::Stopped)
    {
        return;
    }
    if (!pending.empty())
    {
        Publish(std::move(pending));
    }
    PublishEnd();
}

// Runs on the reader thread. Without a stop pipe the reader could not be woken, so it reads
// nothing: the input counts as ended.
CLineReader::ERead CLineReader::ReadMore(std::string& pending)
{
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
    std::array<char, 4096> buffer{};
    const ssize_t count = read(m_fd, buffer.data(), buffer.size());
    if (count < 0)
    {
        return errno == EINTR || errno == EAGAIN ? ERead::More : ERead::Ended;
    }
    pending.append(buffer.data(), static_cast<std::size_t>(count));
    return count > 0 ? ERead::More : ERead::Ended;
}

void CLineReader::Publish(std::string line)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_lines.push_back(std::move(line));
    }
    m_changed.notify_all();
    m_notify();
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
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_lines.empty())
    {
        return std::nullopt;
    }
    std::string line = std::move(m_lines.front());
    m_lines.pop_front();
    return line;
}

bool CLineReader::HasEnded() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_ended && m_lines.empty();
}

std::optional<std::string> CLineReader::WaitLine()
{
    std::unique_lock<std::mutex> guard(m_lock);
    m_changed.wait(guard, [this] { return !m_lines.empty() || m_ended; });
    if (m_lines.empty())
    {
        return std::nullopt;
    }
    std::string line = std::move(m_lines.front());
    m_lines.pop_front();
    return line;
}

/*
 * Waits for input with poll on the input descriptor and on the read end of a private pipe. Stop
 * wakes the reader by writing one byte into that pipe. The pipe is made in the constructor and
 * closed in the destructor; the input descriptor itself is never closed here.
 */
#include "app/platform/InputWait.h"

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

CInputWait::CInputWait(int fd) : m_fd(fd)
{
    // O_CLOEXEC keeps the pipe from being inherited by any child process that is started.
    if (pipe2(m_stopPipe, O_CLOEXEC) != 0)
    {
        m_stopPipe[0] = m_stopPipe[1] = -1;
    }
}

CInputWait::~CInputWait()
{
    for (int end : m_stopPipe)
    {
        if (end >= 0)
        {
            close(end);
        }
    }
}

bool CInputWait::IsTerminal() const
{
    return isatty(m_fd) == 1;
}

// Runs on the reader thread. Without a stop pipe the reader could not be woken, so it reads
// nothing: the input counts as ended.
CInputWait::EResult CInputWait::Read(char* buffer, std::size_t size, std::size_t& count)
{
    count = 0;
    if (m_stopPipe[0] < 0)
    {
        return EResult::Ended;
    }
    std::array<pollfd, 2> watched{{{m_fd, POLLIN, 0}, {m_stopPipe[0], POLLIN, 0}}};
    if (poll(watched.data(), watched.size(), -1) < 0)
    {
        // When a signal interrupts poll, Read returns More with no bytes, so the caller simply
        // waits again.
        return errno == EINTR ? EResult::More : EResult::Ended;
    }
    // Stop is checked before the input, so it wins even when input is ready too. The byte is never
    // drained, so every later Read also returns Stopped.
    if (watched[1].revents != 0)
    {
        return EResult::Stopped;
    }
    const ssize_t read = ::read(m_fd, buffer, size);
    if (read < 0)
    {
        return errno == EINTR || errno == EAGAIN ? EResult::More : EResult::Ended;
    }
    count = static_cast<std::size_t>(read);
    // A read of 0 bytes means end of file.
    return read > 0 ? EResult::More : EResult::Ended;
}

void CInputWait::Stop()
{
    if (m_stopPipe[1] >= 0)
    {
        const char stop = 0;
        [[maybe_unused]] const ssize_t written = write(m_stopPipe[1], &stop, 1);
    }
}

// Waits on the reader thread for what a descriptor (standard input) offers, in a way that another
// thread can end. Linux: poll on the descriptor and on a stop pipe of its own. Windows: a
// blocking ReadFile that the stopping thread cancels.
#pragma once

#include <atomic>
#include <cstddef>

class CInputWait
{
public:
    enum class EResult
    {
        More,
        Ended,
        Stopped,
    };

    // fd stays open and owned by the caller. When the wait cannot be set up (no descriptor left
    // for the stop pipe) the input counts as ended.
    explicit CInputWait(int fd);
    ~CInputWait();
    CInputWait(const CInputWait&) = delete;
    CInputWait& operator=(const CInputWait&) = delete;

    bool IsTerminal() const;
    // Reader thread: blocks until some input came (count bytes in buffer, More), the input ended
    // or Stop was called.
    EResult Read(char* buffer, std::size_t size, std::size_t& count);
    // Any thread, once: the Read in progress and every later one return Stopped.
    void Stop();

private:
#ifdef _WIN32
    void* m_input;
    void* m_readerThread = nullptr; // written by the reader before m_reading turns true
    std::atomic<bool> m_reading{false};
    std::atomic<bool> m_stopped{false};
#else
    const int m_fd;
    // The write end wakes the reader to stop; both ends belong to this object.
    int m_stopPipe[2] = {-1, -1};
#endif
};

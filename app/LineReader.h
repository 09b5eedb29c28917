// Reads lines from a file descriptor (standard input) on a thread of its own, so that the GUI
// thread never blocks on the user unless it asks to. Each line arrives without its line end (and
// without a carriage return before it); a last line without a line end counts too.
// Memory and work stay bounded whatever the input: at most MaxQueuedLines lines wait to be taken
// (the reader stops reading until one is taken, so a flood waits in the pipe), and a line longer
// than MaxLineLength bytes is cut into lines of that length, so that even input without any line
// end (/dev/zero) is read only as far as lines are asked for.
#pragma once

#include "app/ConsoleInput.h"
#include "app/platform/InputWait.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class CLineReader final : public IConsoleInput
{
public:
    static constexpr std::size_t MaxQueuedLines = 4;
    static constexpr std::size_t MaxLineLength = 1024;

    // notify runs on the reader thread after every new line and once at the end of the input; it
    // must only post to the GUI thread. fd stays open and owned by the caller. When the reader
    // cannot be set up (see CInputWait) the input counts as ended.
    CLineReader(int fd, std::function<void()> notify);
    // Stops the reader thread (also while it waits for input) and joins it.
    ~CLineReader() override;
    CLineReader(const CLineReader&) = delete;
    CLineReader& operator=(const CLineReader&) = delete;

    std::optional<std::string> TakeLine() override;
    bool HasEnded() const override;
    // Also ends, with nothing, once StopWaiting has been called.
    std::optional<std::string> WaitLine() override;
    // Any thread: a request to end the program came. A WaitLine in progress, and every later one,
    // returns nothing at once, so that a question on the terminal does not hold the end up.
    void StopWaiting();
    bool IsTerminal() const override { return m_terminal; }

private:
    using ERead = CInputWait::EResult;

    void Run();
    ERead Publish(std::string line);
    void PublishEnd();

    CInputWait m_input;
    const bool m_terminal;
    const std::function<void()> m_notify;

    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<std::string> m_lines; // guarded by m_lock
    bool m_ended = false;            // guarded by m_lock
    bool m_stopping = false;         // guarded by m_lock
    bool m_waitStopped = false;      // guarded by m_lock

    std::thread m_thread; // last: starts once everything above exists
};

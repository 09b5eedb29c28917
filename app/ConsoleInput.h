// Where the console front-end reads its answers: lines typed by the user (or fed through a pipe).
#pragma once

#include <optional>
#include <string>

class IConsoleInput
{
public:
    virtual ~IConsoleInput() = default;

    // The next complete line, if one has arrived. GUI thread.
    virtual std::optional<std::string> TakeLine() = 0;
    // True once the input has ended and every line has been taken. GUI thread.
    virtual bool HasEnded() const = 0;
    // Blocks the calling thread until a line arrives or the input ends (or, where the input
    // offers it, a request to end the program stops the wait); nothing at the end.
    virtual std::optional<std::string> WaitLine() = 0;
    // A terminal echoes what the user types; other input leaves the answer unseen.
    virtual bool IsTerminal() const = 0;
};

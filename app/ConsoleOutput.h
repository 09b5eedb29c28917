// What the console front-end writes: text lines, the progress gauge and questions. On a terminal
// the gauge is a bar redrawn in place; otherwise (a pipe, a file) the first value in each tenth of
// the gauge is a plain percentage line, so that logs stay short and readable. While a question
// waits for its answer, lines and the gauge are held back and written after it in the order they
// came, so that nothing runs into the question. Notices for the user outside the conversation go
// to the error stream.
// An output that can no longer be written (a reader that went away) loses the text, nothing else.
// Every text and answer goes to the diagnostic log as it is shown; what reaches the terminal holds
// no control characters (a device's name could carry some).
// GUI thread.
#pragma once

#include <iostream>
#include <optional>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

class CConsoleOutput
{
public:
    static constexpr int BarWidth = 40;

    CConsoleOutput(std::ostream& out, bool terminal, std::ostream& errors = std::cerr);

    void Line(const std::string& text);
    // Draws only a value that differs from the last one drawn.
    void Progress(int percent);
    // A line on the error stream, written at once (also while asking), after the bar's line.
    void Notice(const std::string& text);

    // The question with its choices and no line end: the answer follows on the same line.
    void Question(const std::string& text);
    // The question has its answer: the line read, nothing at the end of the input. It is written
    // after the question unless the terminal echoed the user's own typing.
    void Answer(const std::optional<std::string>& answer, bool echoedByTerminal);
    // The question was left without an answer (the program ends).
    void AbandonQuestion();
    bool IsAsking() const { return m_asking; }
    // The program ends: a drawn bar gets its line end.
    void Close();

private:
    void WriteLine(const std::string& text);
    void WriteProgress(int percent);
    void WritePercentLine(int percent);
    void EndBar();
    void WriteHeld();

    std::ostream& m_out;
    std::ostream& m_errors;
    const bool m_terminal;
    int m_percent = -1;
    // The last percentage line written without a terminal.
    int m_printedPercent = -1;
    bool m_barDrawn = false;
    bool m_asking = false;
    // Held back while asking, in order: lines and gauge values.
    std::vector<std::variant<std::string, int>> m_held;
};

// What the console front-end writes: text lines, the progress gauge and questions. On a terminal
// the gauge is a bar redrawn in place; otherwise (a pipe, a file) each new value is a plain
// percentage line, so that logs stay readable. While a question waits for its answer, lines and
// the gauge are held back and written after it, so that nothing runs into the question.
// GUI thread.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

class CConsoleOutput
{
public:
    static constexpr int BarWidth = 40;

    CConsoleOutput(std::ostream& out, bool terminal);

    void Line(const std::string& text);
    // Draws only a value that differs from the last one drawn.
    void Progress(int percent);

    // The question with its choices and no line end: the answer follows on the same line.
    void Question(const std::string& text);
    // The question has its answer. echo: the answer as read, for input that the terminal did not
    // echo; nothing when the user's own typing already ended the line.
    void Answer(const std::optional<std::string>& echo);
    // The question was left without an answer (the program ends).
    void AbandonQuestion();
    bool IsAsking() const { return m_asking; }

private:
    void WriteLine(const std::string& text);
    void WriteProgress(int percent);
    void EndBar();
    void WriteHeld();

    std::ostream& m_out;
    const bool m_terminal;
    int m_percent = -1;
    bool m_barDrawn = false;
    bool m_asking = false;
    // Held back while asking: lines in order, and the latest gauge value.
    std::vector<std::string> m_heldLines;
    std::optional<int> m_heldPercent;
};

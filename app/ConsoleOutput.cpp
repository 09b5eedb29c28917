/*
 * Writes the console front-end's lines, gauge and questions to one stream and notices to another,
 * logging each text as it is shown. Question sets an asking flag, and while it is set Line and
 * Progress queue their values; Answer or AbandonQuestion ends the question's line and replays the
 * queue, in arrival order, through the same writers.
 */
#include "app/ConsoleOutput.h"

#include "external/log/DiagnosticLog.h"
#include "external/log/PrintableText.h"

#include <algorithm>

using Frelk::Log::EShown;
using Frelk::Log::LogShown;

CConsoleOutput::CConsoleOutput(std::ostream& out, bool terminal, std::ostream& errors)
    : m_out(out), m_errors(errors), m_terminal(terminal)
{
}

void CConsoleOutput::Line(const std::string& text)
{
    if (m_asking)
    {
        m_held.emplace_back(text);
        return;
    }
    WriteLine(text);
}

void CConsoleOutput::Notice(const std::string& text)
{
    LogShown(EShown::Notice, text);
    EndBar();
    // The main stream is flushed first so the notice comes after what was already written when
    // both streams reach one terminal.
    m_out << std::flush;
    m_errors << Frelk::Log::PrintableLines(text) << '\n' << std::flush;
}

void CConsoleOutput::Close()
{
    EndBar();
    m_out << std::flush;
}

void CConsoleOutput::Progress(int percent)
{
    if (m_asking)
    {
        m_held.emplace_back(percent);
        return;
    }
    WriteProgress(percent);
}

void CConsoleOutput::Question(const std::string& text)
{
    const std::string question = text + " [y/N]";
    LogShown(EShown::Question, question);
    EndBar();
    m_out << Frelk::Log::PrintableLines(question) << ' ' << std::flush;
    m_asking = true;
}

void CConsoleOutput::Answer(const std::optional<std::string>& answer, bool echoedByTerminal)
{
    LogShown(EShown::Answer, answer ? *answer : "(the input has ended: No)");
    if (!echoedByTerminal)
    {
        // Without an echo the answer and its line end are written here, so held output after it
        // starts on a line of its own.
        m_out << Frelk::Log::PrintableText(answer.value_or("")) << '\n';
    }
    WriteHeld();
}

void CConsoleOutput::AbandonQuestion()
{
    LogShown(EShown::Answer, "(none: the program ends)");
    m_out << '\n';
    WriteHeld();
}

void CConsoleOutput::WriteLine(const std::string& text)
{
    LogShown(EShown::Text, text);
    EndBar();
    m_out << Frelk::Log::PrintableLines(text) << '\n' << std::flush;
}

void CConsoleOutput::WriteProgress(int percent)
{
    percent = std::clamp(percent, 0, 100);
    if (percent == m_percent)
    {
        return;
    }
    m_percent = percent;
    if (!m_terminal)
    {
        WritePercentLine(percent);
        return;
    }
    // With BarWidth 40, 37 % fills 14 marks and 26 dashes, and the number is padded to three
    // places as " 37%"; the leading carriage return draws over the previous bar.
    const int filled = percent * BarWidth / 100;
    const std::string number = std::to_string(percent);
    m_out << "\r[" << std::string(filled, '#') << std::string(BarWidth - filled, '-') << "] "
          << std::string(3 - number.size(), ' ') << number << '%' << std::flush;
    m_barDrawn = true;
}

// A value in a tenth already written is left out; a lower one begins a new run of the gauge.
void CConsoleOutput::WritePercentLine(int percent)
{
    // After 23 is written, 27 is skipped as the same tenth, 30 is written, and a later 15 is
    // written as the start of a new run.
    if (m_printedPercent >= 0 && percent >= m_printedPercent && percent / 10 == m_printedPercent / 10)
    {
        return;
    }
    m_printedPercent = percent;
    m_out << percent << "%\n" << std::flush;
}

// A line written after the bar starts on a line of its own; the bar stays as it was drawn.
void CConsoleOutput::EndBar()
{
    if (m_barDrawn)
    {
        m_out << '\n';
        m_barDrawn = false;
    }
}

void CConsoleOutput::WriteHeld()
{
    // The flag is cleared before the replay, so calls that come after it write directly.
    m_asking = false;
    for (const auto& held : m_held)
    {
        if (const auto* line = std::get_if<std::string>(&held))
        {
            WriteLine(*line);
        }
        else
        {
            WriteProgress(std::get<int>(held));
        }
    }
    m_held.clear();
    m_out << std::flush;
}

/*
 * Gives the console tests their scripted input, which hands out queued lines in order and never
 * waits. It also splits a run's captured output into lines, separates the gauge's percentage lines
 * from the text lines, and counts occurrences of a string.
 */
#include "tests/program/ConsoleTestSupport.h"

#include <algorithm>
#include <regex>
#include <sstream>

namespace ProgramTest
{

namespace
{

// regex_match needs the whole line to fit, so only lines made purely of digits and a percent sign
// count as gauge lines; "Done 50%" stays a text line.
const std::regex PercentLine("([0-9]+)%");

} // namespace

std::optional<std::string> CScriptedInput::TakeLine()
{
    if (Lines.empty())
    {
        // An empty queue gives no line rather than waiting, so WaitLine returns at once at the end
        // of the script.
        return std::nullopt;
    }
    std::string line = Lines.front();
    Lines.pop_front();
    return line;
}

Lines Concat(std::initializer_list<Lines> parts)
{
    Lines all;
    for (const Lines& part : parts)
    {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    // getline drops each newline, so "a\nb\n" gives two lines and no empty third one.
    for (std::string line; std::getline(stream, line);)
    {
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> TextLines(const std::string& text)
{
    std::vector<std::string> lines = SplitLines(text);
    lines.erase(std::remove_if(lines.begin(), lines.end(),
                               [](const std::string& line) { return std::regex_match(line, PercentLine); }),
                lines.end());
    return lines;
}

std::vector<int> GaugeValues(const std::string& text)
{
    std::vector<int> values;
    std::smatch match;
    for (const std::string& line : SplitLines(text))
    {
        if (std::regex_match(line, match, PercentLine))
        {
            values.push_back(std::stoi(match[1]));
        }
    }
    return values;
}

std::size_t Count(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    // Each search goes on from the end of the last match, so matches never overlap: "aaaa" holds
    // "aa" twice, not three times.
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
    {
        ++count;
    }
    return count;
}

std::string FaultTestName(std::string fault)
{
    std::erase(fault, '-');
    return fault;
}

} // namespace ProgramTest

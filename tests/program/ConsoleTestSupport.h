// Helpers of the console front-end's tests: answers given by the test instead of a user, and the
// lines the front-end wrote.
#pragma once

#include "app/ConsoleInput.h"

#include <deque>
#include <string>
#include <vector>

namespace ProgramTest
{

// Lines the test hands out; WaitLine never blocks: with no line left it is the end of the input.
class CScriptedInput final : public IConsoleInput
{
public:
    std::optional<std::string> TakeLine() override;
    bool HasEnded() const override { return Ended && Lines.empty(); }
    std::optional<std::string> WaitLine() override { return TakeLine(); }
    bool IsTerminal() const override { return false; }

    std::deque<std::string> Lines;
    bool Ended = false;
};

std::vector<std::string> SplitLines(const std::string& text);
// The lines without the gauge's percentage lines.
std::vector<std::string> TextLines(const std::string& text);
// The gauge's values, in order.
std::vector<int> GaugeValues(const std::string& text);

} // namespace ProgramTest

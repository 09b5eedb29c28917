/*
 * Runs the console front-end in process for a test: output goes to the in-memory Written stream,
 * answers come from Input, and exit requests go into ExitCodes. The test fills FrontEndSetup and
 * Input before StartFrontEnd, then pumps events with the Run methods.
 */
#include "tests/program/ConsoleBed.h"

#include "tests/support-gui/GuiTestSupport.h"

namespace ProgramTest
{

CConsoleBed::CConsoleBed(std::chrono::milliseconds lineLimit, std::chrono::milliseconds finishLimit)
    : m_lineLimit(lineLimit), m_finishLimit(finishLimit)
{
}

void CConsoleBed::StartFrontEnd(bool assumeYes, bool force)
{
    // The exit callback only records the code and does not stop anything, so a test can see
    // whether more than one exit is asked for.
    FrontEnd = std::make_unique<CConsoleFrontEnd>(FrontEndSetup, CConsoleChoices{assumeYes, force}, Output,
                                                  Input, [this](int code) { ExitCodes.push_back(code); });
}

bool CConsoleBed::RunUntilLine(const std::string& line)
{
    // Searching for the line plus its newline means a question still waiting for its answer does
    // not match.
    return FrelkTest::PumpUntil([&] { return Written.str().find(line + "\n") != std::string::npos; },
                                m_lineLimit);
}

bool CConsoleBed::RunUntilFinished()
{
    // A run counts as finished once at least one exit code has been recorded.
    return FrelkTest::PumpUntil([this] { return !ExitCodes.empty(); }, m_finishLimit);
}

Lines CConsoleBed::WrittenLines() const
{
    return TextLines(Written.str());
}

} // namespace ProgramTest

// The console front-end in process for a test: scripted answers, the lines it writes kept in
// memory, and the exit codes it asks for. The test fills FrontEndSetup (platform, image, times) first.
#pragma once

#include "app/ConsoleFrontEnd.h"
#include "app/ConsoleOutput.h"
#include "app/ProgramSetup.h"
#include "tests/program/ConsoleTestSupport.h"

#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace ProgramTest
{

class CConsoleBed
{
public:
    // How long RunUntilLine and RunUntilFinished pump events before they give up.
    CConsoleBed(std::chrono::milliseconds lineLimit, std::chrono::milliseconds finishLimit);

    void StartFrontEnd(bool assumeYes, bool force = false);
    bool RunUntilLine(const std::string& line);
    bool RunUntilFinished();
    Lines WrittenLines() const;

    CScriptedInput Input;
    std::ostringstream Written;
    CConsoleOutput Output{Written, false};
    CProgramSetup FrontEndSetup;
    std::vector<int> ExitCodes;
    // Reset by the test before whatever its platform uses goes.
    std::unique_ptr<CConsoleFrontEnd> FrontEnd;

private:
    const std::chrono::milliseconds m_lineLimit;
    const std::chrono::milliseconds m_finishLimit;
};

} // namespace ProgramTest

// The driver check's question on the terminal. Like the window's message box it waits for the
// answer: the GUI thread blocks until a line arrives, the input ends or a request to end the
// program stops the wait (see CLineReader::StopWaiting). Anything but y or yes, the end of the
// input and a stopped wait count as No. GUI thread.
#pragma once

#include "app/ConsoleInput.h"
#include "app/ConsoleOutput.h"
#include "external/drivertools/include/DriverCheckInterfaces.h"

class CConsoleInstallPrompt final : public DriverTools::IInstallPrompt
{
public:
    CConsoleInstallPrompt(CConsoleOutput& output, IConsoleInput& input) : m_output(output), m_input(input) {}

    bool AskToInstall(std::string_view message) override;
    void ReportInstallFailure(std::string_view text) override;

private:
    CConsoleOutput& m_output;
    IConsoleInput& m_input;
};

// y or yes in any case, with blanks around; anything else is No.
bool IsYes(const std::string& answer);

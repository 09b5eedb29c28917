// Reads the command line, then runs the window or the console front-end in the toolkit. Texts go
// through the C++ streams, which write whole characters to a Windows console.
#include "app/CommandLine.h"
#include "app/ConsoleApp.h"
#include "app/ConsoleFrontEnd.h"
#include "app/ImageTransferApp.h"
#include "app/ProcessStart.h"
#include "app/Product.h"
#include "app/SignalWatcher.h"
#include "app/platform/Display.h"
#include "external/log/DiagnosticLog.h"
#include "resources/CarriedImage.h"

#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv)
try
{
    OpenClosedStandardStreams();
    IgnoreBrokenPipes();
    BlockTerminationSignals();
    const std::vector<std::string> args(argv + 1, argv + argc);
    std::string error;
    const std::optional<CCommandLine> line = ParseCommandLine(args, error);
    if (!line)
    {
        std::cerr << ProgramName << ": " << error << "\nTry '" << ProgramName
                  << " --help' for more information." << std::endl;
        return CConsoleFrontEnd::BadUsage;
    }
    if (line->Command != ECommand::Run)
    {
        const std::string text =
            line->Command == ECommand::Help ? UsageText() : VersionText(CarriedContainer());
        std::cout << text << std::flush;
        return 0;
    }
    if (const std::optional<std::string> tooFew = EnsureResources())
    {
        std::cerr << *tooFew << std::endl;
        return 1;
    }
    Frelk::Log::StartProgramLog(line->Options.Verbose, VersionText(CarriedContainer()));
    if (line->Options.FrontEnd != EFrontEnd::Window)
    {
        wxApp::SetInstance(new CConsoleApp(line->Options, CarriedContainer()));
    }
    else if (HasDisplay())
    {
        wxApp::SetInstance(new CImageTransferApp(line->Options, CarriedContainer()));
    }
    else
    {
        std::cerr << ProgramName << ": there is no display for the window; --console works in the terminal"
                  << std::endl;
        return 1;
    }
    // The toolkit sees no arguments: they are all the program's own. It answers a start that
    // failed (and an exception that it caught) with a negative status, having said why.
    int toolkitArgc = 1;
    const int exitCode = wxEntry(toolkitArgc, argv);
    return exitCode < 0 ? 1 : exitCode;
}
catch (...)
{
    std::cerr << UnhandledExceptionText() << std::endl;
    return 1;
}

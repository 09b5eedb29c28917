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

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

namespace
{

// What the command line asked to print; false, the reason said, when it did not reach its reader.
bool Print(const std::string& text, const char* what, bool outputClosed)
{
    errno = 0;
    int error = outputClosed ? EBADF : 0;
    if (error == 0 && !(std::cout << text << std::flush))
    {
        error = errno != 0 ? errno : EIO;
    }
    if (error != 0)
    {
        std::cerr << UnwrittenOutputText(what, error) << std::endl;
    }
    return error == 0;
}

} // namespace

int main(int argc, char** argv)
try
{
    EndUnhandledFailuresWithOneLine();
    const bool outputClosed = OpenClosedStandardStreams();
    IgnoreWriteSignals();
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
        const bool help = line->Command == ECommand::Help;
        const bool printed = Print(help ? UsageText() : VersionText(CarriedContainer()),
                                   help ? "help" : "version", outputClosed);
        return printed ? 0 : 1;
    }
    if (const std::optional<std::string> tooFew = EnsureResources())
    {
        // Nothing has started yet, so nothing is left to clean up: the program leaves at once,
        // by stdio rather than the C++ streams, since with no descriptor to spare a sanitizer
        // build cannot check the objects that the streams and the toolkit's cleanup touch. The
        // text is plain ASCII, and Windows sets no such limits.
        std::fprintf(stderr, "%s\n", tooFew->c_str());
        std::fflush(stderr);
        std::_Exit(1);
    }
    Frelk::Log::StartProgramLog(line->Options.Verbose, VersionText(CarriedContainer()));
    // A listing would have nowhere to go.
    if (line->Options.FrontEnd == EFrontEnd::List && outputClosed)
    {
        ReportEndingFailure(UnwrittenOutputText("listing", EBADF));
        return 1;
    }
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
    ReportEndingFailure(UnhandledExceptionText());
    return 1;
}

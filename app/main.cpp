// Reads the command line, then runs the window or the console front-end in the toolkit.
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
#include <string>
#include <vector>

namespace
{

// What the command line asked to print; false, the reason said, when it did not reach its reader.
bool Print(const std::string& text, const char* what, bool outputClosed)
{
    int error = outputClosed ? EBADF : 0;
    if (error == 0 && (std::fputs(text.c_str(), stdout) == EOF || std::fflush(stdout) != 0))
    {
        error = errno != 0 ? errno : EIO;
    }
    if (error != 0)
    {
        std::fprintf(stderr, "%s\n", UnwrittenOutputText(what, error).c_str());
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
        std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", ProgramName, error.c_str(),
                     ProgramName);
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
        std::fprintf(stderr, "%s\n", tooFew->c_str());
        return 1;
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
        std::fprintf(stderr, "%s: there is no display for the window; --console works in the terminal\n",
                     ProgramName);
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

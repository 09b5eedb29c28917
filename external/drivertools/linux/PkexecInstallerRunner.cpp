#include "external/drivertools/linux/PkexecInstallerRunner.h"

#include "external/drivertools/include/CarriedPackage.h"
#include "external/drivertools/linux/ChildProcess.h"
#include "external/drivertools/linux/EndingSignals.h"
#include "external/drivertools/linux/PrivateDirectory.h"
#include "external/log/DiagnosticLog.h"
#include "external/texts/UdevGuide.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <sys/wait.h>
#include <system_error>
#include <utility>

namespace DriverTools
{

namespace
{

std::filesystem::path TemporaryDirectory()
{
    std::error_code error;
    std::filesystem::path directory = std::filesystem::temp_directory_path(error);
    return error ? std::filesystem::path("/tmp") : directory;
}

// pkexec's own exit codes: the user dismissed the authentication dialog (126), or anything else
// kept it from running the command (127), which only its message on standard error tells apart.
constexpr int ElevationDismissed = 126;
constexpr int ElevationFailed = 127;

constexpr const char* Refused = "the request for administrator rights was cancelled or refused.";

std::string Failure(const std::string& reason)
{
    return Frelk::Log::WithLogHint("ERROR: The udev rule was not installed: " + reason +
                                   "\nTo install it by hand, follow " + Frelk::Texts::UdevGuide() +
                                   ", then reconnect the instrument.");
}

std::string StartFailure(const std::string& program, int systemError)
{
    if (systemError == ENOENT)
    {
        return Failure(program + " is missing; install the package pkexec and start the program again.");
    }
    return Failure(program + " could not be started (" + std::strerror(systemError) + ").");
}

bool Says(const std::string& errors, std::initializer_list<const char*> phrases)
{
    return std::any_of(phrases.begin(), phrases.end(),
                       [&](const char* phrase) { return errors.find(phrase) != std::string::npos; });
}

std::string FirstLine(const std::string& text)
{
    const std::size_t start = text.find_first_not_of(" \t\r\n");
    if (start == std::string::npos)
    {
        return {};
    }
    return text.substr(start, text.find_first_of("\r\n", start) - start);
}

// What kept pkexec from running the installer, from the message it wrote.
std::string ElevationFailure(const std::string& errors)
{
    if (Says(errors, {"Error getting authority", "Error checking for authorization"}))
    {
        return "pkexec could not reach polkit, the system service that grants administrator rights (" +
               FirstLine(errors) +
               "). Make sure that polkit runs (the package polkitd on Debian and Ubuntu).";
    }
    if (Says(errors, {"No authentication agent found", "Error creating textual authentication agent",
                      "Error registering local authentication agent"}))
    {
        return "nothing could ask for the administrator password: no polkit authentication agent runs in "
               "this session, and there is no terminal to ask in. Start the program from a terminal or in "
               "a desktop session to be asked.";
    }
    if (Says(errors, {"Not authorized", "Request dismissed"}) || FirstLine(errors).empty())
    {
        return Refused;
    }
    return Refused + (" pkexec said: " + FirstLine(errors));
}

std::optional<std::string> OutcomeOf(int status, const std::string& errors)
{
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
    {
        return std::nullopt;
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == ElevationDismissed)
    {
        return Failure(Refused);
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == ElevationFailed)
    {
        return Failure(ElevationFailure(errors));
    }
    return Failure("the installer failed (" + DescribeWaitStatus(status) + ").");
}

// What pkexec and the installer wrote to standard error: into the log, and on to this program's
// standard error, where it went before it was caught.
std::string TakeErrors(IDiagnostics& diagnostics, const std::filesystem::path& file)
{
    std::ifstream stream(file, std::ios::binary);
    std::ostringstream text;
    text << stream.rdbuf();
    const std::string errors = text.str();
    std::istringstream lines(errors);
    for (std::string line; std::getline(lines, line);)
    {
        if (!line.empty())
        {
            Diagnose(diagnostics, "Driver installer wrote: %s\n", line.c_str());
        }
    }
    std::fputs(errors.c_str(), stderr);
    return errors;
}

} // namespace

CPkexecInstallerRunner::CPkexecInstallerRunner(IDiagnostics& diagnostics,
                                               std::vector<std::string> elevationCommand, std::string script)
    : m_diagnostics(diagnostics), m_elevationCommand(std::move(elevationCommand)), m_script(std::move(script))
{
}

std::optional<std::string> CPkexecInstallerRunner::RunDriverInstaller(std::string_view version)
{
    // Destroyed after the directory: a signal that ends the program waits until it is removed.
    const CEndingSignals endingSignals;
    int systemError = 0;
    const auto directory = CPrivateDirectory::Create(TemporaryDirectory(), "frelk-driver-", systemError);
    if (!directory)
    {
        Diagnose(m_diagnostics, "Unable to create a private temporary directory. Error %d\n", systemError);
        return Failure(std::string("no private temporary directory could be made (") +
                       std::strerror(systemError) + ").");
    }
    const auto script = directory->WriteFile(InstallerName(version) + ".sh", m_script, systemError);
    if (!script)
    {
        Diagnose(m_diagnostics, "Unable to write the driver installer. Error %d\n", systemError);
        return Failure(std::string("the installer could not be written to a temporary directory (") +
                       std::strerror(systemError) + ").");
    }
    std::vector<std::string> command = m_elevationCommand;
    command.push_back("/bin/sh");
    command.push_back(script->string());
    const std::filesystem::path errorFile = directory->Path() / "errors";
    const auto status = RunAndWait(command, systemError, endingSignals.WaitDescriptor(), errorFile.string());
    const std::string errors = TakeErrors(m_diagnostics, errorFile);
    if (!status && endingSignals.Received() != 0)
    {
        Diagnose(m_diagnostics, "Driver installer abandoned on signal %d\n", endingSignals.Received());
        return Failure("the program was asked to end while the installer ran.");
    }
    if (!status)
    {
        Diagnose(m_diagnostics, "Unable to run the driver installer with %s. Error %d\n",
                 command.front().c_str(), systemError);
        return StartFailure(command.front(), systemError);
    }
    Diagnose(m_diagnostics, "Driver installer ended with %s\n", DescribeWaitStatus(*status).c_str());
    return OutcomeOf(*status, errors);
}

} // namespace DriverTools

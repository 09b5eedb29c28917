#include "external/drivertools/linux/PkexecInstallerRunner.h"

#include "external/drivertools/include/CarriedPackage.h"
#include "external/drivertools/linux/ChildProcess.h"
#include "external/drivertools/linux/EndingSignals.h"
#include "external/drivertools/linux/PrivateDirectory.h"
#include "external/log/DiagnosticLog.h"

#include <cstring>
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

// pkexec's own exit codes: the user dismissed the authentication dialog, or it failed.
constexpr int ElevationDismissed = 126;
constexpr int ElevationNotAuthorized = 127;

std::string Failure(const std::string& reason)
{
    return Frelk::Log::WithLogHint(
        "ERROR: The udev rule was not installed: " + reason +
        "\nTo install it by hand, follow /usr/share/doc/frelk-os-update/udev.md (docs/udev.md in "
        "the source), then reconnect the instrument.");
}

std::string StartFailure(const std::string& program, int systemError)
{
    if (systemError == ENOENT)
    {
        return Failure(program + " is missing; install the package pkexec and start the program again.");
    }
    return Failure(program + " could not be started (" + std::strerror(systemError) + ").");
}

std::optional<std::string> OutcomeOf(int status)
{
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
    {
        return std::nullopt;
    }
    if (WIFEXITED(status) &&
        (WEXITSTATUS(status) == ElevationDismissed || WEXITSTATUS(status) == ElevationNotAuthorized))
    {
        return Failure("the request for administrator rights was cancelled or refused.");
    }
    return Failure("the installer failed (" + DescribeWaitStatus(status) + ").");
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
    const auto status = RunAndWait(command, systemError, endingSignals.WaitDescriptor());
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
    return OutcomeOf(*status);
}

} // namespace DriverTools

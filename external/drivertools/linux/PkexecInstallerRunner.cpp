#include "external/drivertools/linux/PkexecInstallerRunner.h"

#include "external/drivertools/include/CarriedPackage.h"
#include "external/drivertools/linux/ChildProcess.h"
#include "external/drivertools/linux/PrivateDirectory.h"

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

} // namespace

CPkexecInstallerRunner::CPkexecInstallerRunner(IDiagnostics& diagnostics,
                                               std::vector<std::string> elevationCommand, std::string script)
    : m_diagnostics(diagnostics), m_elevationCommand(std::move(elevationCommand)), m_script(std::move(script))
{
}

void CPkexecInstallerRunner::RunDriverInstaller(std::string_view version)
{
    int systemError = 0;
    const auto directory = CPrivateDirectory::Create(TemporaryDirectory(), "frelk-driver-", systemError);
    if (!directory)
    {
        Diagnose(m_diagnostics, "Unable to create a private temporary directory. Error %d\n", systemError);
        return;
    }
    const auto script = directory->WriteFile(InstallerName(version) + ".sh", m_script, systemError);
    if (!script)
    {
        Diagnose(m_diagnostics, "Unable to write the driver installer. Error %d\n", systemError);
        return;
    }
    std::vector<std::string> command = m_elevationCommand;
    command.push_back("/bin/sh");
    command.push_back(script->string());
    const auto status = RunAndWait(command, systemError);
    if (!status)
    {
        Diagnose(m_diagnostics, "Unable to run the driver installer with %s. Error %d\n",
                 command.front().c_str(), systemError);
        return;
    }
    Diagnose(m_diagnostics, "Driver installer ended with %s\n", DescribeWaitStatus(*status).c_str());
}

} // namespace DriverTools

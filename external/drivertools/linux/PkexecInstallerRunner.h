// Runs the carried installer script as root through pkexec. The script goes into a fresh private
// temporary directory under its own name, is started as "/bin/sh <path>" without any shell parsing
// the path, is waited for and removed. Whatever happens (no pkexec, the user refuses, the script
// fails) a diagnostic is written, and a failure comes back as a text that says what to do by hand.
// Runs on the GUI thread and blocks it until the script ends.
#pragma once

#include "external/drivertools/include/Diagnostics.h"
#include "external/drivertools/include/DriverCheckInterfaces.h"

#include <optional>
#include <string>
#include <vector>

namespace DriverTools
{

class CPkexecInstallerRunner final : public IInstallerRunner
{
public:
    static std::vector<std::string> DefaultElevationCommand() { return {"/usr/bin/pkexec"}; }

    // elevationCommand: the program (an absolute path) and arguments that run the rest of the
    // command line as root. script: the installer's text.
    CPkexecInstallerRunner(IDiagnostics& diagnostics, std::vector<std::string> elevationCommand,
                           std::string script);

    std::optional<std::string> RunDriverInstaller(std::string_view version) override;

private:
    IDiagnostics& m_diagnostics;
    std::vector<std::string> m_elevationCommand;
    std::string m_script;
};

} // namespace DriverTools

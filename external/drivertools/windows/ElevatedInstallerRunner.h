// Runs the carried driver installer with administrator rights on Windows. The installer goes into
// a fresh private directory under the user's temporary folder under its own name, is started with
// ShellExecuteExW and the verb "runas" (Windows asks the user for consent), is waited for within a
// bound, and the directory is removed. Whatever happens (the user declines, the installer cannot
// start, fails or does not end) a diagnostic is written, and a failure comes back as a text that
// says what to do.
//
// GUI thread, like the Linux runner: the driver check calls it from the start-up timer and gets
// the outcome when it returns. While it waits it keeps the windows painted (it handles their paint
// messages, nothing else: no input reaches them, so nothing can start meanwhile).
#pragma once

#include "external/drivertools/include/Diagnostics.h"
#include "external/drivertools/include/DriverCheckInterfaces.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace DriverTools::Windows
{

struct CElevatedInstallerSettings
{
    // Where the private directory is made; empty: the user's temporary folder.
    std::filesystem::path TemporaryFolder;
    // How long the installer may run before the program goes on without its outcome.
    std::chrono::milliseconds Limit{std::chrono::minutes(15)};
};

class CElevatedInstallerRunner final : public IInstallerRunner
{
public:
    // installer: the bytes of the installer program (an .exe).
    CElevatedInstallerRunner(IDiagnostics& diagnostics, std::string installer,
                             CElevatedInstallerSettings settings = {});

    // Waits for the installer here and tells its end before returning.
    void RunDriverInstaller(std::string_view version, Done done) override { done(Install(version)); }

private:
    std::optional<std::string> Install(std::string_view version);
    std::optional<std::string> StartAndWait(const std::filesystem::path& program,
                                            const std::filesystem::path& directory);

    IDiagnostics& m_diagnostics;
    std::string m_installer;
    CElevatedInstallerSettings m_settings;
};

} // namespace DriverTools::Windows

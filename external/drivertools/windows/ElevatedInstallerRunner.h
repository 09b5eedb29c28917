// Installs the carried driver package with administrator rights on Windows: its files go into a
// fresh private directory under the user's temporary folder, Windows' pnputil is started on its
// INF ("/add-driver <inf> /install") with ShellExecuteExW and the verb "runas" (Windows asks the
// user for consent, in front of the program's window), is waited for within a bound, and the
// directory is removed. Whatever happens (the user declines, the installer cannot start, fails or
// does not end) a diagnostic is written, and a failure comes back as a text that says what to do.
//
// GUI thread, like the Linux runner: the driver check calls it from the start-up timer and gets
// the outcome when it returns. While it waits, the thread's windows are disabled (no click or key
// can start anything) and their messages are handled, so that they stay drawn and answer Windows
// instead of turning "Not Responding".
#pragma once

#include "external/drivertools/include/Diagnostics.h"
#include "external/drivertools/include/DriverCheckInterfaces.h"
#include "external/drivertools/windows/CarriedDriverPackage.h"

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
    // The program that installs the package; empty: pnputil.exe of the system folder.
    std::filesystem::path Installer;
};

// pnputil's exit codes that mean the package is installed: done, done but Windows wants a restart
// (ERROR_SUCCESS_REBOOT_REQUIRED), and added to the driver store with no connected device to take
// it now (ERROR_NO_MORE_ITEMS), which it does when plugged in.
bool IsInstalledExitCode(unsigned long exitCode);

class CElevatedInstallerRunner final : public IInstallerRunner
{
public:
    CElevatedInstallerRunner(IDiagnostics& diagnostics, CCarriedDriverPackage package,
                             CElevatedInstallerSettings settings = {});

    // Waits for the installer here and tells its end before returning; version only names the
    // package in the diagnostics.
    void RunDriverInstaller(std::string_view version, Done done) override { done(Install(version)); }

private:
    std::optional<std::string> Install(std::string_view version);
    std::optional<std::string> StartAndWait(const std::filesystem::path& inf,
                                            const std::filesystem::path& directory);

    IDiagnostics& m_diagnostics;
    CCarriedDriverPackage m_package;
    CElevatedInstallerSettings m_settings;
};

} // namespace DriverTools::Windows

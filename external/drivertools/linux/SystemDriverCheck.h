// The driver check as the program runs it on Linux: the installed udev rules against the carried
// rules file, the installer through pkexec, diagnostics in the program's log. The main window owns
// one and calls OnDriverCheckTimer from its start-up timer. GUI thread.
#pragma once

#include "external/drivertools/include/DriverCheck.h"
#include "external/drivertools/include/TextFile.h"
#include "external/drivertools/linux/PkexecInstallerRunner.h"
#include "external/drivertools/linux/UdevRulesStore.h"

#include <filesystem>
#include <string>
#include <vector>

namespace DriverTools
{

// The question on Linux, where the carried package is a udev rule, not a driver.
std::string UdevRuleQuestion();

// Where the check looks and how it elevates; tests put fixture directories and a stand-in here.
// PostToGuiThread hands the installer's end to the GUI thread; it must be set.
struct CSystemDriverCheckSettings
{
    std::vector<std::filesystem::path> RulesDirectories = CUdevRulesStore::SystemRulesDirectories();
    std::vector<std::string> ElevationCommand = CPkexecInstallerRunner::DefaultElevationCommand();
    IInstallerRunner::PostFunction PostToGuiThread;
};

class CSystemDriverCheck
{
public:
    CSystemDriverCheck(IInstallPrompt& prompt, IWorkingObjects& workingObjects,
                       CSystemDriverCheckSettings settings = {});

    void OnDriverCheckTimer() { m_check.OnDriverCheckTimer(); }
    bool IsInstalling() const { return m_check.IsInstalling(); }

private:
    CLogDiagnostics m_diagnostics;
    CTextFileReader m_reader;
    CUdevRulesStore m_store;
    CDriverVersionCheck m_versionCheck;
    CPkexecInstallerRunner m_installer;
    CDriverCheck m_check;
};

} // namespace DriverTools

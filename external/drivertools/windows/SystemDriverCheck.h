// The driver check as the program runs it on Windows: the installed INF packages of the system
// INF folder against the carried package's date, the installer started elevated, diagnostics in
// the program's log. The main window owns one and calls OnDriverCheckTimer from its start-up
// timer. A program that carries no installer never offers one: the check then only writes what it
// found. GUI thread.
#pragma once

#include "external/drivertools/include/DriverCheck.h"
#include "external/drivertools/windows/ElevatedInstallerRunner.h"
#include "external/drivertools/windows/SystemInfDirectory.h"
#include "external/drivertools/windows/SystemInfStore.h"

#include <filesystem>
#include <string>

namespace DriverTools
{

// Where the check looks and what it runs; tests put a stand-in Windows folder and installer here.
struct CSystemDriverCheckSettings
{
    std::filesystem::path WindowsDirectory = Windows::WindowsDirectory();
    // The bytes of the driver installer program; empty when the program carries none.
    std::string Installer;
    Windows::CElevatedInstallerSettings Runner;
    // Not used here: the runner waits itself, painting the windows, and tells its end at once.
    IInstallerRunner::PostFunction PostToGuiThread;
};

class CSystemDriverCheck
{
public:
    CSystemDriverCheck(IInstallPrompt& prompt, IWorkingObjects& workingObjects,
                       CSystemDriverCheckSettings settings = {});

    void OnDriverCheckTimer();
    bool IsInstalling() const { return m_check.IsInstalling(); }

private:
    CLogDiagnostics m_diagnostics;
    Windows::CSystemInfStore m_store;
    CDriverVersionCheck m_versionCheck;
    const bool m_carriesInstaller;
    Windows::CElevatedInstallerRunner m_installer;
    CDriverCheck m_check;
};

} // namespace DriverTools

// The driver check as the program runs it on Windows: the installed INF packages of the system
// INF folder against the carried package's date, the carried package installed elevated with
// pnputil, diagnostics in the program's log. The main window owns one and calls
// OnDriverCheckTimer from its start-up timer. A program whose package has no signed catalog (every
// build but a release) never offers it, as Windows would refuse it: the check then only writes
// what it found, and an instrument without a driver is named by the USB backend with the way to a
// generic WinUSB installer. GUI thread.
#pragma once

#include "external/drivertools/include/DriverCheck.h"
#include "external/drivertools/windows/CarriedDriverPackage.h"
#include "external/drivertools/windows/ElevatedInstallerRunner.h"
#include "external/drivertools/windows/SystemInfDirectory.h"
#include "external/drivertools/windows/SystemInfStore.h"

#include <filesystem>

namespace DriverTools
{

// Where the check looks and what it installs with; tests put a stand-in Windows folder, package
// and installer here.
struct CSystemDriverCheckSettings
{
    std::filesystem::path WindowsDirectory = Windows::WindowsDirectory();
    Windows::CCarriedDriverPackage Package = Windows::CarriedDriverPackage();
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
    const bool m_offersPackage;
    Windows::CElevatedInstallerRunner m_installer;
    CDriverCheck m_check;
};

} // namespace DriverTools

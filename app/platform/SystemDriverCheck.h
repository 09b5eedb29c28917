// The driver check of this operating system: udev rules and pkexec on Linux; on Windows the INF
// store and an elevated installer when the build has them (FRELK_WINDOWS_DRIVER_CHECK), and
// otherwise a check that finds nothing to do, so that such a build never offers an install it
// cannot carry out. GUI thread.
#pragma once

#if !defined(_WIN32)
#include "external/drivertools/linux/SystemDriverCheck.h"
#elif defined(FRELK_WINDOWS_DRIVER_CHECK)
#include "external/drivertools/windows/SystemDriverCheck.h"
#else
#include "external/drivertools/include/DriverCheckInterfaces.h"

namespace DriverTools
{

struct CSystemDriverCheckSettings
{
    IInstallerRunner::PostFunction PostToGuiThread;
};

class CSystemDriverCheck
{
public:
    CSystemDriverCheck(IInstallPrompt&, IWorkingObjects&, CSystemDriverCheckSettings = {}) {}

    void OnDriverCheckTimer() {}
    bool IsInstalling() const { return false; }
};

} // namespace DriverTools
#endif

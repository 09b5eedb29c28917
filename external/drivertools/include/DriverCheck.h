// The driver check run by the main window's start-up timer: once per run, recommend the carried
// driver package when the installed one is older and install it when the user agrees. The
// installer's outcome may come later, from the event loop. GUI thread.
#pragma once

#include "external/drivertools/include/DriverCheckInterfaces.h"
#include "external/drivertools/include/DriverVersionCheck.h"

#include <string>

namespace DriverTools
{

inline constexpr std::string_view InstallPromptMessage =
    "It is recommended that you install the latest version of the Ostrel USB Driver.\n\n"
    "Do you want to start the installation now?";

// Date and version of the driver package that the program carries, and the question that offers it.
struct CCarriedDriver
{
    std::string Date;
    std::string Version;
    std::string Question = std::string(InstallPromptMessage);
};

class CDriverCheck
{
public:
    CDriverCheck(CDriverVersionCheck& versionCheck, IInstallPrompt& prompt, IInstallerRunner& installer,
                 IWorkingObjects& workingObjects, CCarriedDriver carried);

    // Every call after the first does nothing.
    void OnDriverCheckTimer();
    // The installer runs: the working objects are gone until it has ended.
    bool IsInstalling() const { return m_installing; }

private:
    void InstallCarriedDriver();
    void AfterInstaller(const std::optional<std::string>& failure);

    CDriverVersionCheck& m_versionCheck;
    IInstallPrompt& m_prompt;
    IInstallerRunner& m_installer;
    IWorkingObjects& m_workingObjects;
    CCarriedDriver m_carried;
    bool m_checked = false;
    bool m_installing = false;
};

} // namespace DriverTools

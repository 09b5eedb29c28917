/*
 * Runs the driver check once: it compares the installed driver with the carried package date, asks
 * the user, then runs the installer. The working objects are torn down before the installer and
 * created again when it reports back.
 */
#include "external/drivertools/include/DriverCheck.h"

#include <utility>

namespace DriverTools
{

CDriverCheck::CDriverCheck(CDriverVersionCheck& versionCheck, IInstallPrompt& prompt,
                           IInstallerRunner& installer, IWorkingObjects& workingObjects,
                           CCarriedDriver carried)
    : m_versionCheck(versionCheck), m_prompt(prompt), m_installer(installer),
      m_workingObjects(workingObjects), m_carried(std::move(carried))
{
}

void CDriverCheck::OnDriverCheckTimer()
{
    if (m_checked)
    {
        return;
    }
    // Set first, so that a check that ends without a recommendation or a refusal is not repeated
    // either.
    m_checked = true;
    if (m_versionCheck.CheckDriverVersion(m_carried.Date) != EDriverCheckResult::Recommend)
    {
        return;
    }
    if (m_prompt.AskToInstall(m_carried.Question))
    {
        InstallCarriedDriver();
    }
}

void CDriverCheck::InstallCarriedDriver()
{
    m_workingObjects.CloseInstrumentIfOpen();
    m_workingObjects.DestroyWorkingObjects();
    m_installing = true;
    // done may run before RunDriverInstaller returns, so m_installing is set beforehand; set
    // afterwards, it would stay true once the installer had already ended.
    m_installer.RunDriverInstaller(m_carried.Version,
                                   [this](std::optional<std::string> failure) { AfterInstaller(failure); });
}

void CDriverCheck::AfterInstaller(const std::optional<std::string>& failure)
{
    m_installing = false;
    if (failure)
    {
        m_prompt.ReportInstallFailure(*failure);
    }
    // Whatever the installer did, the program looks for the instrument again.
    m_workingObjects.CreateWorkingObjects();
}

} // namespace DriverTools

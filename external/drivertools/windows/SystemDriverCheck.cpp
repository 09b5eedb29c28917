/*
 * Builds the Windows driver check from its parts and, on each timer tick, decides whether to run
 * the full check with an install offer or only report the installed version.
 */
#include "external/drivertools/windows/SystemDriverCheck.h"

#include "external/drivertools/include/CarriedPackage.h"
#include "frelk/BuildSettings.h"

#include <utility>

namespace DriverTools
{

// Members are built in declaration order: m_diagnostics first, and m_offersPackage reads
// settings.Package before it is moved into m_installer.
CSystemDriverCheck::CSystemDriverCheck(IInstallPrompt& prompt, IWorkingObjects& workingObjects,
                                       CSystemDriverCheckSettings settings)
    : m_store(Windows::InfDirectoryOf(settings.WindowsDirectory), m_diagnostics),
      m_versionCheck(m_store, m_diagnostics, {Frelk::Settings::PackageInfName, DriverInterfaceGuid()}),
      m_offersPackage(settings.Package.IsSigned()),
      m_installer(m_diagnostics, std::move(settings.Package), std::move(settings.Runner)),
      m_check(m_versionCheck, prompt, m_installer, workingObjects,
              {Frelk::Settings::PackagedDriverDate, Frelk::Settings::PackagedDriverVersion})
{
}

void CSystemDriverCheck::OnDriverCheckTimer()
{
    if (m_offersPackage)
    {
        m_check.OnDriverCheckTimer();
        return;
    }
    // Without a signed package, only the installed version is compared with the carried date and
    // logged.
    m_versionCheck.CheckDriverVersion(Frelk::Settings::PackagedDriverDate);
    m_diagnostics.Write("The carried driver package has no signed catalog, so Windows would not install it: "
                        "nothing is offered\n");
}

} // namespace DriverTools

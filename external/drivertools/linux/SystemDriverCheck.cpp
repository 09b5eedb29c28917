/*
 * Builds the Linux driver check from its parts and supplies the question put to the user about the
 * udev rule. The members are constructed in their declaration order, so each one receives
 * references to parts that already exist.
 */
#include "external/drivertools/linux/SystemDriverCheck.h"

#include "external/drivertools/include/CarriedPackage.h"
#include "external/texts/ProductName.h"
#include "frelk/BuildSettings.h"

#include <utility>

namespace DriverTools
{

std::string UdevRuleQuestion()
{
    // The text names the carried rules file and the product, then asks whether to install now.
    return "It is recommended that you install the latest version of the udev rule " +
           std::string(CarriedRulesFileName()) + ", which lets you reach the " + ::ProductName +
           " over USB without administrator rights.\n\nDo you want to start the installation now?";
}

// The settings are moved from one field at a time. The rules directories go to the store, the
// elevation command goes to the installer runner, and the packaged date and version go to the
// check together with the question.
CSystemDriverCheck::CSystemDriverCheck(IInstallPrompt& prompt, IWorkingObjects& workingObjects,
                                       CSystemDriverCheckSettings settings)
    : m_store(std::move(settings.RulesDirectories), m_reader, m_diagnostics),
      m_versionCheck(m_store, m_diagnostics, {std::string(CarriedRulesFileName()), DriverInterfaceGuid()}),
      m_installer(m_diagnostics, std::move(settings.ElevationCommand), std::string(CarriedInstallerScript())),
      m_check(
          m_versionCheck, prompt, m_installer, workingObjects,
          {Frelk::Settings::PackagedDriverDate, Frelk::Settings::PackagedDriverVersion, UdevRuleQuestion()})
{
}

} // namespace DriverTools

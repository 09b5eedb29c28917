/*
 * Connects the driver check to the toolkit. ToolkitPoster turns a task into a CallAfter on the
 * running application object, and MakeDriverCheck builds the check only when the setup carries its
 * settings.
 */
#include "app/ProgramSetup.h"

#include <wx/app.h>

DriverTools::IInstallerRunner::PostFunction ToolkitPoster()
{
    return [](std::function<void()> task) { wxAppConsole::GetInstance()->CallAfter(std::move(task)); };
}

std::unique_ptr<DriverTools::CSystemDriverCheck> MakeDriverCheck(const CProgramSetup& setup,
                                                                 DriverTools::IInstallPrompt& prompt,
                                                                 DriverTools::IWorkingObjects& workingObjects)
{
    if (!setup.DriverCheck)
    {
        return nullptr;
    }
    return std::make_unique<DriverTools::CSystemDriverCheck>(prompt, workingObjects, *setup.DriverCheck);
}

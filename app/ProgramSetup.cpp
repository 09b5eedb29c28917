#include "app/ProgramSetup.h"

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

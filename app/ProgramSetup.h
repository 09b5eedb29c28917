// Everything a front-end needs from outside to run: the working objects' setup and the driver
// check's.
#pragma once

#include "app/WorkingObjects.h"
#include "app/platform/SystemDriverCheck.h"

#include <chrono>
#include <memory>
#include <optional>

struct CProgramSetup
{
    CWorkingObjectsSetup WorkingObjects;
    // Nothing: no driver check in this run (the emulated bus needs no driver).
    std::optional<DriverTools::CSystemDriverCheckSettings> DriverCheck;
    // The one-shot start-up timer whose handler is the driver check.
    std::chrono::milliseconds DriverCheckDelay{500};
    // The console: how long after the driver check it waits for an instrument to update.
    std::chrono::milliseconds InstrumentWait{std::chrono::seconds(120)};
};

// Hands a task to the toolkit's event loop, from any thread: where the driver check's installer
// tells its end.
DriverTools::IInstallerRunner::PostFunction ToolkitPoster();

// The front-end's driver check over its working objects; null when the setup has none.
std::unique_ptr<DriverTools::CSystemDriverCheck>
MakeDriverCheck(const CProgramSetup& setup, DriverTools::IInstallPrompt& prompt,
                DriverTools::IWorkingObjects& workingObjects);

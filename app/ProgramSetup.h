// Everything a front-end needs from outside to run: the working objects' setup and the driver
// check's.
#pragma once

#include "app/WorkingObjects.h"
#include "external/drivertools/linux/SystemDriverCheck.h"

#include <chrono>
#include <optional>

struct CProgramSetup
{
    CWorkingObjectsSetup WorkingObjects;
    // Nothing: no driver check in this run (the emulated bus needs no driver).
    std::optional<DriverTools::CSystemDriverCheckSettings> DriverCheck;
    // The one-shot start-up timer whose handler is the driver check.
    std::chrono::milliseconds DriverCheckDelay{500};
};

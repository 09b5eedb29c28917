// CPU time that an open instrument costs while its interrupt pipe fails every read at once.
#pragma once

#include "external/orvel/usb/IoLimits.h"

#include <chrono>

namespace Frelk::Bench
{

// Opens one emulated instrument whose interrupt reads all fail, runs the event loop for the
// duration and returns the process's CPU seconds (user + system) spent meanwhile; negative when
// the instrument did not arrive. GUI thread.
double FailingInterruptCpuSeconds(const Orvel::USB::CIoLimits& limits, std::chrono::seconds duration);

} // namespace Frelk::Bench

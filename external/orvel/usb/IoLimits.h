// How long the device I/O gives a device before it reports a failure instead of waiting on.
// The defaults are the program's; tests shorten them.
#pragma once

#include <chrono>

namespace Orvel::USB
{

struct CIoLimits
{
    // A blocking write, a queued write's wait for the previous one, and a queued write in flight
    // on the WinUSB kind end after this with a write failure ({8, ETIMEDOUT}).
    std::chrono::milliseconds Write{5000};
    // Closing a legacy device waits this long for its blocking version query and again for the
    // pending read that the answer completes.
    std::chrono::milliseconds CloseDrain{500};
    // A failing interrupt read is tried again after this pause; after this many failures in a row
    // interrupt reading stops with a report.
    std::chrono::milliseconds InterruptRetryPause{200};
    int InterruptFailuresReported = 3;
    // A present device that could not be opened (no permission, a driver in the way) is tried
    // again after this, until it opens or leaves.
    std::chrono::milliseconds OpenRetry{1000};
};

} // namespace Orvel::USB

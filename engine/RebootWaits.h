// How the update engine waits for an instrument that was told to reboot: it leaves the bus and comes
// back in the requested mode, which may take a while or, on a hung instrument, never happen.
#pragma once

#include <chrono>
#include <optional>

struct CRebootWaits
{
    // After this the waiting text gets a hint on what to try; the engine keeps waiting.
    std::chrono::milliseconds HintAfter{20000};
    // Nothing: wait as long as it takes (the window). Otherwise the update fails after this
    // (a console run that nobody watches).
    std::optional<std::chrono::milliseconds> GiveUpAfter;
    // A failed pipe read after the reboot request normally means the instrument is leaving; one
    // that stays on the bus this long after it never got the request.
    std::chrono::milliseconds LeaveGrace{5000};
};

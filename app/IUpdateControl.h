// What the main window asks of the update engine. GUI thread only.
#pragma once

#include <cstdint>

class IUpdateControl
{
public:
    virtual ~IUpdateControl() = default;

    // Begins an update with the carried container; the engine reports its own failures.
    virtual bool StartUpdate(const std::uint8_t* data, int size) = 0;
    // True while an update runs, so that closing the window needs a confirmation.
    virtual bool IsBusy() const = 0;
};

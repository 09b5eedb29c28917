// What a front-end asks of the working objects. GUI thread only.
#pragma once

class IUpdateControl
{
public:
    virtual ~IUpdateControl() = default;

    // Begins an update with the carried container; the engine reports its own failures.
    virtual bool StartUpdate() = 0;
    // True while an update runs, so that quitting needs a confirmation.
    virtual bool IsBusy() const = 0;
};

// Told once an update has been confirmed by the instrument's own version report; the application
// turns the Update button into "Done". GUI thread only.
#pragma once

class IDoneSink
{
public:
    virtual void ShowDone() = 0;

    virtual ~IDoneSink() = default;
};

// What a front-end asks of the working objects. GUI thread only.
#pragma once

#include <wx/string.h>

class IUpdateControl
{
public:
    virtual ~IUpdateControl() = default;

    // Begins an update with the carried container; the engine reports its own failures.
    virtual bool StartUpdate() = 0;
    // True while an update runs, so that quitting needs a confirmation.
    virtual bool IsBusy() const = 0;
    // Empty when the instrument that was read needs the carried OS; otherwise the text that says it
    // already runs that OS or a newer one, so that the user is asked before it is updated.
    virtual wxString AlreadyCurrentText() const = 0;
};

// Completions of the UI protocol client, delivered to the object that drives the instrument's
// display (the image-transfer engine). GUI thread only.
#pragma once

#include "message-core/ui/UIMessages.h"

namespace Orvel::Protocol::UI
{

class IUIFinish
{
public:
    // The display was claimed (failed: the instrument refused it or never answered).
    virtual void AfterUIBegin(bool failed) = 0;
    // The display was handed back (failed: refused or never answered).
    virtual void AfterUIEnd(bool failed) = 0;
    // What the display offers: count entries, none when the reply was refused or never came.
    virtual void OnInfoRecevied(bool failed, unsigned count,
                                const Torva::Protocol::UI::CInfoEntry* entries) = 0;

    virtual ~IUIFinish() = default;
};

} // namespace Orvel::Protocol::UI

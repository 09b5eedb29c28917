// Reads back what the screen shows in an area (screen coordinates), clipped to the screen; an
// invalid image when there is no screen to read. GUI thread.
#pragma once

#include <wx/gdicmn.h>
#include <wx/image.h>

namespace FrelkTest
{

wxImage CaptureScreenArea(const wxRect& area);

} // namespace FrelkTest

/*
 * Copies the clipped screen area from a screen DC into a bitmap through a memory DC and returns
 * the bitmap as an image.
 */
#include "tests/support-gui/platform/ScreenCapture.h"

#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>

namespace FrelkTest
{

wxImage CaptureScreenArea(const wxRect& area)
{
    wxScreenDC screen;
    const wxRect rect = area.Intersect(wxRect(wxPoint(0, 0), screen.GetSize()));
    if (rect.IsEmpty())
    {
        return wxImage();
    }
    wxBitmap pixels(rect.GetSize());
    wxMemoryDC copy(pixels);
    copy.Blit(0, 0, rect.width, rect.height, &screen, rect.x, rect.y);
    // Unselects the bitmap before it is converted.
    copy.SelectObject(wxNullBitmap);
    return pixels.ConvertToImage();
}

} // namespace FrelkTest

#include "tests/support-gui/platform/ScreenCapture.h"

#include <bit>

// Xlib defines macros such as Status, None and Bool that clash with other headers: it comes last.
// clang-format off
#include <X11/Xlib.h>
#include <X11/Xutil.h>
// clang-format on

namespace FrelkTest
{

namespace
{

int ChannelShift(unsigned long mask)
{
    return std::countr_zero(mask);
}

} // namespace

// Reads the pixels back from the X server. The toolkit's screen DC is no help here: on GTK 3 it
// answers later captures from the first one.
wxImage CaptureScreenArea(const wxRect& area)
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
    {
        return wxImage();
    }
    const wxRect screen(0, 0, DisplayWidth(display, DefaultScreen(display)),
                        DisplayHeight(display, DefaultScreen(display)));
    const wxRect rect = area.Intersect(screen);
    XImage* pixels = rect.IsEmpty() ? nullptr
                                    : XGetImage(display, DefaultRootWindow(display), rect.x, rect.y,
                                                rect.width, rect.height, AllPlanes, ZPixmap);
    wxImage image;
    if (pixels != nullptr)
    {
        image.Create(rect.width, rect.height, false);
        for (int y = 0; y < rect.height; ++y)
        {
            for (int x = 0; x < rect.width; ++x)
            {
                const unsigned long pixel = XGetPixel(pixels, x, y);
                image.SetRGB(x, y, (pixel & pixels->red_mask) >> ChannelShift(pixels->red_mask),
                             (pixel & pixels->green_mask) >> ChannelShift(pixels->green_mask),
                             (pixel & pixels->blue_mask) >> ChannelShift(pixels->blue_mask));
            }
        }
        XDestroyImage(pixels);
    }
    XCloseDisplay(display);
    return image;
}

} // namespace FrelkTest

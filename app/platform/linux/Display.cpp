#include "app/platform/Display.h"

#include <cstdlib>

bool HasDisplay()
{
    // A set X11 or Wayland variable counts as a display, even when it is empty.
    return std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY") != nullptr;
}

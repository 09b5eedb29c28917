/*
 * Looks on an X display for a dialog of one process. The constructor opens a connection that every
 * HasDialogOf call reuses, and the destructor closes it. HasDialogOf reads the root window's
 * direct children and stops at the first one that is viewable, has a WM_TRANSIENT_FOR hint and
 * names the process in _NET_WM_PID. A window that lacks any of these three is passed over.
 */
#include "tests/program/ShownDialogs.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace ProgramTest
{

namespace
{

// The process that made the window, as its toolkit says (_NET_WM_PID); 0 when it does not say.
pid_t OwnerOf(Display* display, Window window)
{
    // The atom is looked up only if it exists, so it is None when no client has made it yet, and
    // then no window can carry the property.
    const Atom property = XInternAtom(display, "_NET_WM_PID", True);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long left = 0;
    unsigned char* value = nullptr;
    pid_t owner = 0;
    // Only one 32-bit item is asked for. Xlib returns format-32 data as an array of long, so it is
    // read as an unsigned long and not as four bytes.
    if (property != None &&
        XGetWindowProperty(display, window, property, 0, 1, False, XA_CARDINAL, &type, &format, &count, &left,
                           &value) == Success &&
        value != nullptr && count == 1 && format == 32)
    {
        owner = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(value));
    }
    // Xlib can allocate the value even when the type or count does not match, so it is freed
    // whatever the checks found.
    if (value != nullptr)
    {
        XFree(value);
    }
    return owner;
}

bool IsMappedDialog(Display* display, Window window)
{
    Window owner = 0;
    XWindowAttributes attributes{};
    return XGetTransientForHint(display, window, &owner) != 0 &&
           XGetWindowAttributes(display, window, &attributes) != 0 && attributes.map_state == IsViewable;
}

} // namespace

CShownDialogs::CShownDialogs(const char* displayName) : m_display(XOpenDisplay(displayName)) {}

CShownDialogs::~CShownDialogs()
{
    if (m_display != nullptr)
    {
        XCloseDisplay(m_display);
    }
}

bool CShownDialogs::HasDialogOf(pid_t process)
{
    // Without a connection no dialog is ever reported, so a caller that waits for one runs to its
    // deadline.
    if (m_display == nullptr)
    {
        return false;
    }
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    bool shown = false;
    // Only the root's direct children are looked at, so a window reparented below a frame is not
    // seen here.
    if (XQueryTree(m_display, DefaultRootWindow(m_display), &root, &parent, &children, &count) != 0)
    {
        for (unsigned i = 0; i < count && !shown; ++i)
        {
            shown = IsMappedDialog(m_display, children[i]) && OwnerOf(m_display, children[i]) == process;
        }
        XFree(children);
    }
    return shown;
}

} // namespace ProgramTest

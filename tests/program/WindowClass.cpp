/*
 * Finds, over its own X display connection, the first top-level window directly under the root
 * whose _NET_WM_PID equals the given process id and whose WM_NAME equals the title, and returns
 * the instance (res_name) half of its WM_CLASS hint. WindowClassInstance opens and closes the
 * connection around FindClassInstance, which walks the root's children and checks each with
 * WindowPid and WindowName.
 */
#include "tests/program/WindowClass.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace ProgramTest
{
namespace
{

std::optional<unsigned long> WindowPid(Display* display, Window window)
{
    // With only_if_exists set, no atom is created: if no client ever interned the name, the result
    // is None and nothing can match.
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", True);
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (pidAtom == None || XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type,
                                              &format, &count, &after, &data) != Success)
    {
        return std::nullopt;
    }
    std::optional<unsigned long> pid;
    // Xlib hands format-32 properties back as an array of long, so one unsigned long is read here.
    if (data != nullptr && format == 32 && count == 1)
    {
        pid = *reinterpret_cast<unsigned long*>(data);
    }
    XFree(data);
    return pid;
}

std::string WindowName(Display* display, Window window)
{
    char* name = nullptr;
    std::string text;
    if (XFetchName(display, window, &name) != 0 && name != nullptr)
    {
        text = name;
        XFree(name);
    }
    return text;
}

std::optional<std::string> FindClassInstance(Display* display, unsigned long pid, const std::string& title)
{
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0)
    {
        return std::nullopt;
    }
    std::optional<std::string> instance;
    // The search stops at the first window that matches.
    for (unsigned int i = 0; i < count && !instance; ++i)
    {
        XClassHint hint{};
        // The && chain fetches the class hint only for a window that already matched on pid and
        // title.
        if (WindowPid(display, children[i]) == pid && WindowName(display, children[i]) == title &&
            XGetClassHint(display, children[i], &hint) != 0)
        {
            // A hint without res_name gives an empty string rather than nothing.
            instance = hint.res_name != nullptr ? hint.res_name : "";
            XFree(hint.res_name);
            XFree(hint.res_class);
        }
    }
    XFree(children);
    return instance;
}

} // namespace

std::optional<std::string> WindowClassInstance(const char* display, pid_t pid, const std::string& title)
{
    Display* connection = XOpenDisplay(display);
    if (connection == nullptr)
    {
        return std::nullopt;
    }
    const auto instance = FindClassInstance(connection, static_cast<unsigned long>(pid), title);
    XCloseDisplay(connection);
    return instance;
}

} // namespace ProgramTest

// Finding the program's windows on a private X server (include only where
// the tests link X11).
#pragma once
#include <X11/Xlib.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/xvfb.h"

// A window can go away between listing it and asking about it: such a request
// fails and the window is skipped, instead of the default handler ending the test.
inline int IgnoreXError(Display*, XErrorEvent*) { return 0; }

// The viewable window named "Quellbrook" at least minWidth x minHeight, searched
// below root (the loading box has the same name but is small).
inline Window FindShowWindow(Display* display, Window root, int minWidth = 0, int minHeight = 0)
{
    Window parent, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, root, &root, &parent, &children, &count))
        return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && !found; i++) {
        char* name = nullptr;
        XWindowAttributes a;
        if (XFetchName(display, children[i], &name) && name) {
            if (std::string(name) == "Quellbrook" && XGetWindowAttributes(display, children[i], &a) &&
                a.map_state == IsViewable && a.width >= minWidth && a.height >= minHeight)
                found = children[i];
            XFree(name);
        }
        if (!found)
            found = FindShowWindow(display, children[i], minWidth, minHeight);
    }
    if (children)
        XFree(children);
    return found;
}

// A connection to the server once it answers (null if it never does), errors ignored.
inline Display* ConnectTo(const XvfbServer& server)
{
    Display* display = nullptr;
    for (int i = 0; i < 500 && !display; i++) {
        display = XOpenDisplay(server.display.c_str());
        if (!display)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (display)
        XSetErrorHandler(IgnoreXError);
    return display;
}

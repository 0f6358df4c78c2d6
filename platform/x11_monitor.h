// The monitors of an X display as Xinerama numbers them, and the one a window is on. Colour
// managers number the monitors' profiles (_ICC_PROFILE_<n>, platform/x11_profile.h) in this
// order; a server with RandR 1.2 or later answers Xinerama's request from its RandR monitors.
#pragma once
#include <X11/Xlib.h>

#include <vector>

// A rectangle in root-window coordinates.
struct X11Rect {
    int x = 0, y = 0, width = 0, height = 0;
};

// The monitors in Xinerama's order; empty when the server has no active Xinerama.
std::vector<X11Rect> x11_monitors(Display *display);

// The index of the monitor `area` is on: the one holding its centre, else the one it overlaps
// most (the first of equals); 0 when it overlaps none; -1 when `monitors` is empty.
int x11_monitor_of(const std::vector<X11Rect> &monitors, const X11Rect &area);

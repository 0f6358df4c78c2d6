// The display's colour profile as the X colour-management convention publishes it: the
// property _ICC_PROFILE on the root window (of the first screen; _ICC_PROFILE_<n> for screen
// n), of type CARDINAL and format 8, holding the ICC profile's bytes. A colour manager (colord,
// a desktop's display settings, xcalib) sets it; no property means no profile is known.
//
// With two or more monitors on one screen (Xinerama, or RandR monitors that the server lists
// through Xinerama), the n-th monitor in Xinerama's order has its profile in _ICC_PROFILE_<n>
// (the first, monitor 0, in _ICC_PROFILE); a colour manager that knows only one profile sets
// _ICC_PROFILE alone, which then stands for every monitor.
#pragma once
#include <X11/Xlib.h>
#include <string>

#include "platform/x11_monitor.h"

// The profile's bytes, empty when the property is missing, of another form, or larger than a
// profile can be (16 MB).
std::string x11_display_profile(Display *display, int screen);

// The property that holds monitor (or screen) n's profile: _ICC_PROFILE for 0, else _ICC_PROFILE_<n>.
std::string x11_profile_property(int n);

// The profile for a window whose client area is `area` (root coordinates) on `screen`: on a
// screen of two or more monitors, that of the monitor the area is on (x11_monitor_of), from
// _ICC_PROFILE_<n>, or _ICC_PROFILE when that is missing; otherwise x11_display_profile's.
// *monitor, when given: that monitor, -1 when the screen has fewer than two.
std::string x11_area_profile(Display *display, int screen, const X11Rect &area, int *monitor);

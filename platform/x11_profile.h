// The display's colour profile as the X colour-management convention publishes it: the
// property _ICC_PROFILE on the root window (of the first screen; _ICC_PROFILE_<n> for screen
// n), of type CARDINAL and format 8, holding the ICC profile's bytes. A colour manager (colord,
// a desktop's display settings, xcalib) sets it; no property means no profile is known.
#pragma once
#include <X11/Xlib.h>
#include <string>

// The profile's bytes, empty when the property is missing, of another form, or larger than a
// profile can be (16 MB).
std::string x11_display_profile(Display *display, int screen);

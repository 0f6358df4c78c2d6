// The visual our X11 windows draw with, chosen in one place for the edit window and the
// slideshow: the screen's default visual when it is TrueColor, else the best other TrueColor
// visual the screen has, of depth 15, 16, 24 or 30 (24 first, then the deeper, then the
// shallower). With it, the image format its pixels take (platform/x11_pixels.h).
#pragma once
#include <X11/Xlib.h>

#include "platform/x11_pixels.h"

struct X11VISUAL {
    Visual *visual;
    int depth;
    unsigned long red_mask, green_mask, blue_mask;
    int bits_per_pixel; // of ZPixmap images of this depth
    X11PIXFMT fmt;      // B, G, R pixels into such images
};

// Fills `out` for screen `screen` of `dpy`. 1 found; 0 the screen has no TrueColor visual
// whose pixels can be served.
int x11_choose_visual(Display *dpy, int screen, X11VISUAL *out);

#include "platform/x11_visual.h"

#include <X11/Xutil.h>

#include <cstring>

namespace {

// Bits per pixel of ZPixmap images of `depth` on this server (0: none).
int pixmap_bits(Display *dpy, int depth)
{
    int n = 0;
    XPixmapFormatValues *formats = XListPixmapFormats(dpy, &n);
    int bits = 0;
    for (int i = 0; i < n; i++)
        if (formats[i].depth == depth) bits = formats[i].bits_per_pixel;
    if (formats) XFree(formats);
    return bits;
}

// How much a depth is wanted when the default visual can't be used (higher first). Depth
// 32 is left out: there the top byte is alpha, and a compositor would show pixels of ours,
// whose top byte is 0, as transparent.
int rank(int depth)
{
    switch (depth) {
    case 24: return 4;
    case 30: return 3;
    case 16: return 2;
    case 15: return 1;
    default: return 0;
    }
}

bool fill(Display *dpy, const XVisualInfo &vi, X11VISUAL *out)
{
    X11VISUAL v{};
    v.visual = vi.visual;
    v.depth = vi.depth;
    v.red_mask = vi.red_mask;
    v.green_mask = vi.green_mask;
    v.blue_mask = vi.blue_mask;
    v.bits_per_pixel = pixmap_bits(dpy, vi.depth);
    if (!x11px_init(&v.fmt, v.depth, v.bits_per_pixel, ImageByteOrder(dpy) == MSBFirst, v.red_mask, v.green_mask,
                    v.blue_mask))
        return false;
    *out = v;
    return true;
}

} // namespace

int x11_choose_visual(Display *dpy, int screen, X11VISUAL *out)
{
    std::memset(out, 0, sizeof *out);
    XVisualInfo want{};
    want.screen = screen;
    want.c_class = TrueColor;
    int n = 0;
    XVisualInfo *list = XGetVisualInfo(dpy, VisualScreenMask | VisualClassMask, &want, &n);
    if (!list) return 0;
    const VisualID default_id = XVisualIDFromVisual(DefaultVisual(dpy, screen));
    bool found = false;
    for (int i = 0; i < n && !found; i++)
        if (list[i].visualid == default_id && rank(list[i].depth) > 0) found = fill(dpy, list[i], out);
    for (int r = 4; r > 0 && !found; r--)
        for (int i = 0; i < n && !found; i++)
            if (rank(list[i].depth) == r) found = fill(dpy, list[i], out);
    XFree(list);
    return found ? 1 : 0;
}

#include "edit/crop_geometry.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "app/cmdline.h"
#include "edit/edit_state.h"
#include "platform/window.h"

namespace {

// The rectangle on the screen and its anchor and free corner.
struct {
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    int xd1 = 0, yd1 = 0, xd2 = 0, yd2 = 0;
    int drawn = 0;
} rect;

// The cross-hair on the screen.
struct {
    int x1 = 0, y1 = 0;
    int drawn = 0;
} cross;

// Length of the cross-hair's lines.
constexpr int kCrossLength = 2000;

bool drawable(WinWindow *window) { return window != nullptr && window->can_draw(); }

// Sums and differences of window coordinates in 64 bits, clamped back to int, so a selection
// forced to a huge size can't overflow.
int add(int64_t a, int64_t b) { return edit_clamp_int(static_cast<double>(a + b)); }

void outline(WinWindow *window, int left, int top, int right, int bottom)
{
    window->xor_line(left, top, right, top);
    window->xor_line(right, top, right, bottom);
    window->xor_line(right, bottom, left, bottom);
    window->xor_line(left, bottom, left, top);
}

int abs_diff(int a, int b) { return edit_clamp_int(std::fabs(static_cast<double>(a) - static_cast<double>(b))); }

} // namespace

int edit_clamp_int(double v)
{
    if (std::isnan(v)) return 0;
    if (v >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    if (v <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
    return static_cast<int>(v);
}

void edit_set_title(WinWindow *window, int w, int h, int left, int top)
{
    if (window == nullptr) return;
    char title[256];
    std::snprintf(title, sizeof title, "g=%g, c=%g, r=%g, %dx%d+%d+%d", gei.gamma, gei.contrast, gei.rotation, w, h,
                  left, top);
    window->set_title(title);
}

void rectangle(WinWindow *window, int x, int y, int mode)
{
    if (wdisp <= 0 || hdisp <= 0) return;
    if (mode == RECT_FINALISE) {
        if (rect.drawn) {
            cx = rect.x1 < rect.x2 ? rect.x1 : rect.x2;
            cy = rect.y1 < rect.y2 ? rect.y1 : rect.y2;
            cw = abs_diff(rect.x2, rect.x1);
            ch = abs_diff(rect.y2, rect.y1);
            cropmod();
        } else {
            cx = cy = 0;
            cw = wdisp;
            ch = hdisp;
        }
        return;
    }
    if (!drawable(window)) return;
    if (rect.drawn) {
        outline(window, rect.xd1, rect.yd1, rect.xd2, rect.yd2);
        rect.drawn = 0;
    }
    if (mode == RECT_ANCHOR) {
        rect.x1 = x;
        rect.y1 = y;
    } else if (mode == RECT_DRAG) {
        rect.x2 = x;
        rect.y2 = y;
        cx = rect.x1 < x ? rect.x1 : x;
        cy = rect.y1 < y ? rect.y1 : y;
        cw = abs_diff(x, rect.x1);
        ch = abs_diff(y, rect.y1);
        cropmod();
        rect.xd1 = cx;
        rect.xd2 = add(cx, cw);
        rect.yd1 = cy;
        rect.yd2 = add(cy, ch);
        outline(window, rect.xd1, rect.yd1, rect.xd2, rect.yd2);
        rect.drawn = 1;
        edit_set_title(window, cw, ch, cx, cy);
    }
    window->update();
}

int cross_hair(WinWindow *window, int x, int y, int mode)
{
    if (!drawable(window)) return 0;
    if (cross.drawn) {
        window->xor_line(0, cross.y1, kCrossLength, cross.y1);
        window->xor_line(cross.x1, 0, cross.x1, kCrossLength);
        cross.drawn = 0;
    }
    if (mode == CROSS_DRAW) {
        cross.x1 = x;
        cross.y1 = y;
        window->xor_line(0, y, kCrossLength, y);
        window->xor_line(x, 0, x, kCrossLength);
        cross.drawn = 1;
        edit_set_title(window, cw, ch, x, y);
    }
    window->update();
    return 1;
}

void cropmod()
{
    if (static_cast<int64_t>(cx) + cw > wdisp) cw = add(wdisp, -static_cast<int64_t>(cx));
    if (static_cast<int64_t>(cy) + ch > hdisp) ch = add(hdisp, -static_cast<int64_t>(cy));
    if (ar > 0) {
        if (ch == 0) {
            cw = 0;
            return;
        }
        if (cw == 0) {
            ch = 0;
            return;
        }
        const int h = edit_clamp_int(cw / ar + 0.5);
        if (std::llabs(h) > std::llabs(ch)) {
            const int magnitude = edit_clamp_int(std::fabs(static_cast<double>(h)));
            ch = ch < 0 ? -magnitude : magnitude;
        } else {
            const int magnitude = edit_clamp_int(std::fabs(static_cast<double>(edit_clamp_int(ar * ch + 0.5))));
            cw = cw < 0 ? -magnitude : magnitude;
        }
    }
}

void apply_crop_values()
{
    if (wdisp <= 0 || hdisp <= 0 || cx <= 0 || cy <= 0 || cw <= 0 || ch <= 0) return;
    // The selection in the unturned orientation of the displayed crop.
    double ux, uy, uw, uh, UW, UH;
    if (gei.rotation == 90) {
        ux = static_cast<double>(hdisp) - cy - ch;
        uy = cx;
        uw = ch;
        uh = cw;
        UW = hdisp;
        UH = wdisp;
    } else if (gei.rotation == 180) {
        ux = static_cast<double>(wdisp) - cx - cw;
        uy = static_cast<double>(hdisp) - cy - ch;
        uw = cw;
        uh = ch;
        UW = wdisp;
        UH = hdisp;
    } else if (gei.rotation == 270) {
        ux = cy;
        uy = static_cast<double>(wdisp) - cx - cw;
        uw = ch;
        uh = cw;
        UW = hdisp;
        UH = wdisp;
    } else {
        ux = cx;
        uy = cy;
        uw = cw;
        uh = ch;
        UW = wdisp;
        UH = hdisp;
    }
    const double X0 = gei.crop_x, Y0 = gei.crop_y, CW = gei.crop_width, CH = gei.crop_height;
    auto R = [](double v) { return edit_clamp_int(std::trunc(v + 0.5)); };
    gei.crop_x = edit_clamp_int(X0 + R(ux * CW / UW));
    gei.crop_y = edit_clamp_int(Y0 + R(uy * CH / UH));
    gei.crop_width = R(uw * CW / UW);
    gei.crop_height = R(uh * CH / UH);
    // The unturned box stays in the selection; callers set the selection anew right after.
    cx = edit_clamp_int(ux);
    cy = edit_clamp_int(uy);
    cw = edit_clamp_int(uw);
    ch = edit_clamp_int(uh);
}

void crop_geometry_reset()
{
    rect = {};
    cross = {};
}

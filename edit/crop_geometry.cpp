#include "edit/crop_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "settings/settings.h"
#include "edit/edit_state.h"
#include "picinfo/edit_values.h"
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

int64_t clamp64(int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : v > hi ? hi : v; }

// The selection between the anchor (ax, ay), where the drag began, and the free corner (px, py):
// clamped to the displayed picture; with a forced aspect ratio made the smallest box of that
// ratio that holds it, growing from the anchor towards the free corner, then fitted inside the
// displayed picture (moved back in, and shrunk keeping the ratio when it is larger than the
// picture). A box without width or height becomes 0 x 0 at the anchor.
void fit_selection(int ax, int ay, int px, int py)
{
    const int64_t W = wdisp, H = hdisp;
    const int64_t x0 = clamp64(ax, 0, W), y0 = clamp64(ay, 0, H);
    const int64_t x1 = clamp64(px, 0, W), y1 = clamp64(py, 0, H);
    const bool leftwards = px < ax, upwards = py < ay;
    double w = static_cast<double>(x1 > x0 ? x1 - x0 : x0 - x1);
    double h = static_cast<double>(y1 > y0 ? y1 - y0 : y0 - y1);
    if (ar > 0) {
        if (w == 0 || h == 0) {
            w = h = 0;
        } else {
            const double forced_h = std::trunc(w / ar + 0.5);
            if (forced_h > h) h = forced_h;
            else w = std::trunc(ar * h + 0.5);
            if (w > static_cast<double>(W)) {
                w = static_cast<double>(W);
                h = std::trunc(w / ar + 0.5);
            }
            if (h > static_cast<double>(H)) {
                h = static_cast<double>(H);
                w = std::min(std::trunc(h * ar + 0.5), static_cast<double>(W));
            }
            // No box of this ratio at least one pixel wide and high fits into the picture.
            if (w < 1 || h < 1) w = h = 0;
        }
    }
    const int64_t bw = static_cast<int64_t>(w), bh = static_cast<int64_t>(h);
    cx = static_cast<int>(clamp64(leftwards ? x0 - bw : x0, 0, W - bw));
    cy = static_cast<int>(clamp64(upwards ? y0 - bh : y0, 0, H - bh));
    cw = static_cast<int>(bw);
    ch = static_cast<int>(bh);
}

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
            fit_selection(rect.x1, rect.y1, rect.x2, rect.y2);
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
        fit_selection(rect.x1, rect.y1, x, y);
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
    if (wdisp <= 0 || hdisp <= 0 || cw < 0 || ch < 0) return;
    fit_selection(cx, cy, add(cx, cw), add(cy, ch));
}

void apply_crop_values()
{
    // Nothing shown yet, or no selection at all.
    if (wdisp <= 0 || hdisp <= 0 || cw < 0 || ch < 0) return;
    // The selection's edges, clamped to the displayed picture.
    const int64_t left = clamp64(cx, 0, wdisp), right = clamp64(int64_t{cx} + cw, 0, wdisp);
    const int64_t top = clamp64(cy, 0, hdisp), bottom = clamp64(int64_t{cy} + ch, 0, hdisp);
    if (right <= left || bottom <= top) return;
    if (left == 0 && top == 0 && right == wdisp && bottom == hdisp) return; // the whole picture: as it was
    // The edges in the unturned orientation of the displayed crop, inside an area UW x UH.
    int64_t ul, ut, ur, ub, UW, UH;
    switch (picinfo_turn_degrees(gei.rotation)) {
    case 90:
        ul = hdisp - bottom, ur = hdisp - top, ut = left, ub = right, UW = hdisp, UH = wdisp;
        break;
    case 180:
        ul = wdisp - right, ur = wdisp - left, ut = hdisp - bottom, ub = hdisp - top, UW = wdisp, UH = hdisp;
        break;
    case 270:
        ul = top, ur = bottom, ut = wdisp - right, ub = wdisp - left, UW = hdisp, UH = wdisp;
        break;
    default:
        ul = left, ur = right, ut = top, ub = bottom, UW = wdisp, UH = hdisp;
        break;
    }
    // Into pixels of the picture, relative to the crop shown now.
    const double sx = static_cast<double>(gei.crop_width) / static_cast<double>(UW);
    const double sy = static_cast<double>(gei.crop_height) / static_cast<double>(UH);
    // A selection smaller than one pixel of the picture is no crop.
    if (static_cast<double>(ur - ul) * sx < 1 || static_cast<double>(ub - ut) * sy < 1) return;
    // Each edge rounded on its own, the size their difference, all inside the picture.
    auto edge = [](int64_t origin, int64_t v, double scale, int64_t limit) {
        return clamp64(origin + static_cast<int64_t>(std::floor(static_cast<double>(v) * scale + 0.5)), 0, limit);
    };
    const int64_t x0 = edge(gei.crop_x, ul, sx, gei.width), x1 = edge(gei.crop_x, ur, sx, gei.width);
    const int64_t y0 = edge(gei.crop_y, ut, sy, gei.height), y1 = edge(gei.crop_y, ub, sy, gei.height);
    if (x1 - x0 < 1 || y1 - y0 < 1) return;
    gei.crop_x = static_cast<int>(x0);
    gei.crop_y = static_cast<int>(y0);
    gei.crop_width = static_cast<int>(x1 - x0);
    gei.crop_height = static_cast<int>(y1 - y0);
}

void crop_geometry_reset()
{
    rect = {};
    cross = {};
}

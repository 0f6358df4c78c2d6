#include "edit/crop_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "edit/edit_state.h"
#include "picinfo/edit_values.h"
#include "platform/window.h"

namespace {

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
void fit_selection(EditState &st, int ax, int ay, int px, int py)
{
    const double ar = st.ar;
    const int64_t W = st.wdisp, H = st.hdisp;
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
    st.cx = static_cast<int>(clamp64(leftwards ? x0 - bw : x0, 0, W - bw));
    st.cy = static_cast<int>(clamp64(upwards ? y0 - bh : y0, 0, H - bh));
    st.cw = static_cast<int>(bw);
    st.ch = static_cast<int>(bh);
}

} // namespace

int edit_clamp_int(double v)
{
    if (std::isnan(v)) return 0;
    if (v >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    if (v <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
    return static_cast<int>(v);
}

void edit_set_title(const EditState &st, WinWindow *window, int w, int h, int left, int top)
{
    if (window == nullptr) return;
    char title[256];
    std::snprintf(title, sizeof title, "g=%g, c=%g, r=%g, %dx%d+%d+%d", st.gei.gamma, st.gei.contrast, st.gei.rotation, w, h,
                  left, top);
    window->set_title(title);
}

void rectangle(EditState &st, WinWindow *window, int x, int y, int mode)
{
    if (st.wdisp <= 0 || st.hdisp <= 0) return;
    if (mode == RECT_FINALISE) {
        if (st.rect.drawn) {
            fit_selection(st, st.rect.x1, st.rect.y1, st.rect.x2, st.rect.y2);
        } else {
            st.cx = st.cy = 0;
            st.cw = st.wdisp;
            st.ch = st.hdisp;
        }
        return;
    }
    if (!drawable(window)) return;
    if (st.rect.drawn) {
        outline(window, st.rect.xd1, st.rect.yd1, st.rect.xd2, st.rect.yd2);
        st.rect.drawn = 0;
    }
    if (mode == RECT_ANCHOR) {
        st.rect.x1 = x;
        st.rect.y1 = y;
    } else if (mode == RECT_DRAG) {
        st.rect.x2 = x;
        st.rect.y2 = y;
        fit_selection(st, st.rect.x1, st.rect.y1, x, y);
        st.rect.xd1 = st.cx;
        st.rect.xd2 = add(st.cx, st.cw);
        st.rect.yd1 = st.cy;
        st.rect.yd2 = add(st.cy, st.ch);
        outline(window, st.rect.xd1, st.rect.yd1, st.rect.xd2, st.rect.yd2);
        st.rect.drawn = 1;
        edit_set_title(st, window, st.cw, st.ch, st.cx, st.cy);
    }
    window->update();
}

int cross_hair(EditState &st, WinWindow *window, int x, int y, int mode)
{
    if (!drawable(window)) return 0;
    if (st.cross.drawn) {
        window->xor_line(0, st.cross.y1, kCrossLength, st.cross.y1);
        window->xor_line(st.cross.x1, 0, st.cross.x1, kCrossLength);
        st.cross.drawn = 0;
    }
    if (mode == CROSS_DRAW) {
        st.cross.x1 = x;
        st.cross.y1 = y;
        window->xor_line(0, y, kCrossLength, y);
        window->xor_line(x, 0, x, kCrossLength);
        st.cross.drawn = 1;
        edit_set_title(st, window, st.cw, st.ch, x, y);
    }
    window->update();
    return 1;
}

void cropmod(EditState &st)
{
    if (st.wdisp <= 0 || st.hdisp <= 0 || st.cw < 0 || st.ch < 0) return;
    fit_selection(st, st.cx, st.cy, add(st.cx, st.cw), add(st.cy, st.ch));
}

void apply_crop_values(EditState &st)
{
    // Nothing shown yet, or no selection at all.
    if (st.wdisp <= 0 || st.hdisp <= 0 || st.cw < 0 || st.ch < 0) return;
    // The selection's edges, clamped to the displayed picture.
    const int64_t left = clamp64(st.cx, 0, st.wdisp), right = clamp64(int64_t{st.cx} + st.cw, 0, st.wdisp);
    const int64_t top = clamp64(st.cy, 0, st.hdisp), bottom = clamp64(int64_t{st.cy} + st.ch, 0, st.hdisp);
    if (right <= left || bottom <= top) return;
    if (left == 0 && top == 0 && right == st.wdisp && bottom == st.hdisp) return; // the whole picture: as it was
    // The edges in the unturned orientation of the displayed crop, inside an area UW x UH.
    int64_t ul, ut, ur, ub, UW, UH;
    switch (picinfo_turn_degrees(st.gei.rotation)) {
    case 90:
        ul = st.hdisp - bottom, ur = st.hdisp - top, ut = left, ub = right, UW = st.hdisp, UH = st.wdisp;
        break;
    case 180:
        ul = st.wdisp - right, ur = st.wdisp - left, ut = st.hdisp - bottom, ub = st.hdisp - top, UW = st.wdisp, UH = st.hdisp;
        break;
    case 270:
        ul = top, ur = bottom, ut = st.wdisp - right, ub = st.wdisp - left, UW = st.hdisp, UH = st.wdisp;
        break;
    default:
        ul = left, ur = right, ut = top, ub = bottom, UW = st.wdisp, UH = st.hdisp;
        break;
    }
    // Into pixels of the picture, relative to the crop shown now.
    const double sx = static_cast<double>(st.gei.crop_width) / static_cast<double>(UW);
    const double sy = static_cast<double>(st.gei.crop_height) / static_cast<double>(UH);
    // A selection smaller than one pixel of the picture is no crop.
    if (static_cast<double>(ur - ul) * sx < 1 || static_cast<double>(ub - ut) * sy < 1) return;
    // Each edge rounded on its own, the size their difference, all inside the picture.
    auto edge = [](int64_t origin, int64_t v, double scale, int64_t limit) {
        return clamp64(origin + static_cast<int64_t>(std::floor(static_cast<double>(v) * scale + 0.5)), 0, limit);
    };
    const int64_t x0 = edge(st.gei.crop_x, ul, sx, st.gei.width), x1 = edge(st.gei.crop_x, ur, sx, st.gei.width);
    const int64_t y0 = edge(st.gei.crop_y, ut, sy, st.gei.height), y1 = edge(st.gei.crop_y, ub, sy, st.gei.height);
    if (x1 - x0 < 1 || y1 - y0 < 1) return;
    st.gei.crop_x = static_cast<int>(x0);
    st.gei.crop_y = static_cast<int>(y0);
    st.gei.crop_width = static_cast<int>(x1 - x0);
    st.gei.crop_height = static_cast<int>(y1 - y0);
}

void crop_geometry_reset(EditState &st)
{
    st.rect = {};
    st.cross = {};
}

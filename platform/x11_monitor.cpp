/*
 * Reads the monitors' rectangles from Xinerama and finds the one an area belongs to. A monitor's
 * number is its index in the returned vector, so the query's order is kept. Edges are summed in 64
 * bits, so position plus size can't overflow an int.
 */
#include "platform/x11_monitor.h"

#include <X11/extensions/Xinerama.h>

#include <algorithm>
#include <cstdint>
#include <memory>

namespace {

struct XFreeDeleter {
    void operator()(void *p) const { XFree(p); }
};

// A gap gives a negative side and touching edges a zero one, and both count as no overlap. Spans 0
// to 100 and 90 to 190 share 100 - 90 = 10.
int64_t overlap(const X11Rect &a, const X11Rect &b)
{
    const int64_t w = std::min<int64_t>(int64_t{a.x} + a.width, int64_t{b.x} + b.width) - std::max(a.x, b.x);
    const int64_t h = std::min<int64_t>(int64_t{a.y} + a.height, int64_t{b.y} + b.height) - std::max(a.y, b.y);
    return w > 0 && h > 0 ? w * h : 0;
}

// Right and bottom edges are outside, so between side-by-side monitors a point on the seam belongs
// only to the right one.
bool holds(const X11Rect &r, int64_t x, int64_t y)
{
    return x >= r.x && x < int64_t{r.x} + r.width && y >= r.y && y < int64_t{r.y} + r.height;
}

} // namespace

std::vector<X11Rect> x11_monitors(Display *display)
{
    std::vector<X11Rect> out;
    int event_base = 0, error_base = 0;
    if (display == nullptr || !XineramaQueryExtension(display, &event_base, &error_base) || !XineramaIsActive(display))
        return out;
    int count = 0;
    const std::unique_ptr<XineramaScreenInfo, XFreeDeleter> screens(XineramaQueryScreens(display, &count));
    if (!screens || count <= 0) return out;
    out.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const XineramaScreenInfo &s = screens.get()[i];
        out.push_back({s.x_org, s.y_org, s.width, s.height});
    }
    return out;
}

int x11_monitor_of(const std::vector<X11Rect> &monitors, const X11Rect &area)
{
    if (monitors.empty()) return -1;
    const int64_t cx = int64_t{area.x} + std::max(area.width, 0) / 2;
    const int64_t cy = int64_t{area.y} + std::max(area.height, 0) / 2;
    for (size_t i = 0; i < monitors.size(); ++i)
        if (holds(monitors[i], cx, cy)) return static_cast<int>(i);
    int best = 0;
    int64_t most = 0;
    // Reached when the centre is on no monitor: with one spanning 0 to 1920, an area at 1800 of
    // width 400 has its centre at 2000 but still overlaps by 120.
    for (size_t i = 0; i < monitors.size(); ++i) {
        const int64_t o = overlap(monitors[i], area);
        if (o > most) {
            most = o;
            best = static_cast<int>(i);
        }
    }
    return best;
}

#include "platform/x11_profile.h"

#include <X11/Xatom.h>

namespace {

constexpr long kMaxProfileWords = (16L << 20) / 4; // property lengths are counted in 32-bit units

// The property's data, freed with its holder.
struct PropertyData {
    unsigned char *data = nullptr;
    PropertyData() = default;
    ~PropertyData()
    {
        if (data) XFree(data);
    }
    PropertyData(const PropertyData &) = delete;
    PropertyData &operator=(const PropertyData &) = delete;
};

// The named property of the first screen's root window: a profile's bytes (CARDINAL, format 8), else empty.
std::string read_profile(Display *display, const std::string &name)
{
    const Atom atom = XInternAtom(display, name.c_str(), True);
    if (atom == None) return {}; // nobody ever named it: no property can hold it
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    PropertyData got;
    if (XGetWindowProperty(display, RootWindow(display, 0), atom, 0, kMaxProfileWords, False, XA_CARDINAL, &type, &format,
                           &items, &after, &got.data) != Success)
        return {};
    if (type != XA_CARDINAL || format != 8 || after != 0 || got.data == nullptr || items == 0) return {};
    return std::string(reinterpret_cast<const char *>(got.data), items);
}

} // namespace

std::string x11_profile_property(int n) { return n <= 0 ? std::string("_ICC_PROFILE") : "_ICC_PROFILE_" + std::to_string(n); }

std::string x11_display_profile(Display *display, int screen)
{
    if (display == nullptr || screen < 0 || screen >= ScreenCount(display)) return {};
    return read_profile(display, x11_profile_property(screen));
}

std::string x11_area_profile(Display *display, int screen, const X11Rect &area, int *monitor)
{
    if (monitor) *monitor = -1;
    if (display == nullptr) return {};
    const std::vector<X11Rect> monitors = x11_monitors(display);
    if (monitors.size() < 2) return x11_display_profile(display, screen);
    const int n = x11_monitor_of(monitors, area);
    if (monitor) *monitor = n;
    std::string bytes = read_profile(display, x11_profile_property(n));
    if (bytes.empty() && n > 0) bytes = read_profile(display, x11_profile_property(0));
    return bytes;
}

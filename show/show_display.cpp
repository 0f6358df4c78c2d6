#include "show/show_display.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/dpms.h>
#include <X11/extensions/scrnsaver.h>
#include <X11/keysym.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "platform/x11_image.h"
#include "platform/x11_monitor.h"
#include "platform/x11_profile.h"
#include "platform/x11_visual.h"

// The monotonic clock does not jump when the wall clock is set, so deadlines built on it hold.
// Nanoseconds are cut to whole milliseconds: 12 s and 345678901 ns give 12345.
int64_t show_now_ms()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

namespace {

constexpr int64_t POINTER_HIDE_MS = 2000;
// Period at which tick() restarts the server's idle timer.
constexpr int64_t SAVER_RESET_MS = 30000;

// Grows by one for each X error. Errors arrive asynchronously, so a comparison of before and after
// means something only once the server has answered, as after XSync.
unsigned long x_errors = 0;

// Replaces Xlib's default handler, which would end the program. Failures such as a refused shared
// memory attach or a stale window id are expected here and have a fallback.
int on_x_error(Display *, XErrorEvent *)
{
    ++x_errors;
    return 0;
}

// The server went away: nothing of the connection can be used any more, not even to give the
// screen saver back, so the program ends here.
int on_io_error(Display *)
{
    // _exit does not flush stdio buffers, so pending standard output is written out first.
    std::fflush(stdout);
    static const char msg[] = "kadrex-show: lost the connection to the X display\n";
    ssize_t ignored = ::write(2, msg, sizeof msg - 1);
    (void)ignored;
    // Leaves without running destructors, since ShowDisplayImpl::close() would send requests over
    // the dead connection.
    _exit(1);
}

} // namespace

struct ShowDisplayImpl {
    Display *dpy = nullptr;
    int scr = 0;
    Window root = 0, win = 0;
    Visual *visual = nullptr;
    int depth = 0;
    int bits_per_pixel = 0;
    X11PIXFMT fmt{}; // B, G, R pixels into the visual's images
    Colormap cmap = 0;
    GC gc = nullptr;
    Cursor blank = 0;
    bool wm = false;
    bool full = true;
    int window_w = 0, window_h = 0;
    Atom wm_protocols = 0, wm_delete = 0, net_wm_state = 0, net_fullscreen = 0;
    Atom icc_profile = 0; // the root window's property that holds the display's colour profile
    // On a screen of several monitors: the monitor the window is on (-1: one monitor), as the
    // profile was last read for, and the property of that monitor's own profile (None for 0).
    int monitor = -1;
    Atom icc_monitor = None;
    X11Rect full_area; // where the window goes full screen without a window manager
    ShowScreen screen;
    // The image frames are put from: in shared memory when the server offers it.
    X11Image image;
    bool image_put = false; // the image was put on the window since it was made
    // Pointer and screen saver.
    bool pointer_hidden = false;
    int64_t hide_at = 0;
    int64_t saver_reset_at = 0;
    int saver_timeout = 0, saver_interval = 0, saver_blanking = 0, saver_exposures = 0;
    bool saver_taken = false, xss_suspended = false, dpms_was_on = false;
    bool dark = false, dpms_dark = false; // the screen dark (and switched off through DPMS)

    ~ShowDisplayImpl() { close(); }

    void free_image() { image.reset(); }

    bool make_image(int w, int h)
    {
        w = std::max(1, w);
        h = std::max(1, h);
        image_put = false;
        if (!image.make(dpy, visual, depth, w, h, &x_errors)) return false;
        // The pixels are converted for the chosen visual's images; a shared-memory image
        // has the same format as any other (the server's for this depth).
        if (image.bits_per_pixel() != bits_per_pixel) return false;
        screen.fmt = fmt;
        screen.width = w;
        screen.height = h;
        return true;
    }

    void send_frame()
    {
        image_put = true;
        image.put(win, gc, 0, 0, static_cast<unsigned>(screen.width), static_cast<unsigned>(screen.height));
        if (!image.shared()) XSync(dpy, False); // a shared image's put has waited for the server
    }

    // The frame's rows (bytes_per_line of the screen) into the image's rows.
    unsigned char *row(int y) { return image.data() + static_cast<size_t>(y) * static_cast<size_t>(image.bytes_per_line()); }

    // A manager following the EWMH convention leaves the id of a window of its own on the root
    // window. The property can outlive a manager that died, so the window itself is looked up too.
    bool detect_wm()
    {
        const Atom check = XInternAtom(dpy, "_NET_SUPPORTING_WM_CHECK", False);
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char *data = nullptr;
        bool found = false;
        if (XGetWindowProperty(dpy, root, check, 0, 1, False, XA_WINDOW, &type, &format, &items, &after, &data) == Success &&
            data && items == 1 && format == 32) {
            // Xlib hands out 32-bit property items as longs, even where a long has 64 bits.
            const Window child = static_cast<Window>(*reinterpret_cast<unsigned long *>(data));
            XWindowAttributes wa;
            const unsigned long before = x_errors;
            found = XGetWindowAttributes(dpy, child, &wa) != 0 && x_errors == before;
        }
        if (data) XFree(data);
        return found;
    }

    // Waits, at most two seconds (a window manager may take its time), for the server to tell
    // that the window is mapped: woken by the server's answer, not a step of a clock.
    void wait_mapped()
    {
        constexpr int64_t MOST_MS = 2000, STEP_MS = 10;
        const int64_t until = show_now_ms() + MOST_MS;
        XSync(dpy, False);
        XEvent ev;
        while (!XCheckTypedWindowEvent(dpy, win, MapNotify, &ev)) {
            const int64_t left = until - show_now_ms();
            if (left <= 0) return;
            pollfd p{ConnectionNumber(dpy), POLLIN, 0};
            ::poll(&p, 1, static_cast<int>(std::min(left, STEP_MS)));
        }
    }

    // The window's area now, in root coordinates.
    X11Rect area() const
    {
        X11Rect r{0, 0, screen.width, screen.height};
        Window child;
        if (!XTranslateCoordinates(dpy, win, root, 0, 0, &r.x, &r.y, &child)) r.x = r.y = 0;
        return r;
    }

    // The monitor the window is on now, -1 when the screen has fewer than two.
    int monitor_now() const
    {
        const std::vector<X11Rect> monitors = x11_monitors(dpy);
        return monitors.size() < 2 ? -1 : x11_monitor_of(monitors, area());
    }

    // Without a manager nobody else gives the window the keyboard.
    void focus()
    {
        if (!wm) XSetInputFocus(dpy, win, RevertToPointerRoot, CurrentTime);
    }

    void set_full_state(bool on)
    {
        if (wm) {
            XEvent ev{};
            ev.xclient.type = ClientMessage;
            ev.xclient.window = win;
            ev.xclient.message_type = net_wm_state;
            ev.xclient.format = 32;
            ev.xclient.data.l[0] = on ? 1 : 0; // _NET_WM_STATE_ADD / _REMOVE
            ev.xclient.data.l[1] = static_cast<long>(net_fullscreen);
            ev.xclient.data.l[3] = 1;
            XSendEvent(dpy, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
            if (!on) XResizeWindow(dpy, win, static_cast<unsigned>(window_w), static_cast<unsigned>(window_h));
        } else {
            // Without a window manager: a window over everything that no manager would place.
            XUnmapWindow(dpy, win);
            XSetWindowAttributes a{};
            a.override_redirect = on ? True : False;
            XChangeWindowAttributes(dpy, win, CWOverrideRedirect, &a);
            if (on)
                XMoveResizeWindow(dpy, win, full_area.x, full_area.y, static_cast<unsigned>(full_area.width),
                                  static_cast<unsigned>(full_area.height));
            else
                XMoveResizeWindow(dpy, win, 0, 0, static_cast<unsigned>(window_w), static_cast<unsigned>(window_h));
            XMapRaised(dpy, win);
            wait_mapped();
            focus();
        }
        full = on;
        XFlush(dpy);
    }

    void take_screen_saver()
    {
        // The settings must be read before they are changed, or there would be nothing to give
        // back. A timeout of 0 switches the saver off.
        XGetScreenSaver(dpy, &saver_timeout, &saver_interval, &saver_blanking, &saver_exposures);
        XSetScreenSaver(dpy, 0, saver_interval, saver_blanking, saver_exposures);
        saver_taken = true;
        int event_base = 0, error_base = 0;
        if (XScreenSaverQueryExtension(dpy, &event_base, &error_base)) {
            XScreenSaverSuspend(dpy, True);
            xss_suspended = true;
        }
        int dummy1 = 0, dummy2 = 0;
        if (DPMSQueryExtension(dpy, &dummy1, &dummy2) && DPMSCapable(dpy)) {
            CARD16 level = 0;
            BOOL on = False;
            // Power saving is noted only if it was on, so that giving back does not enable it for
            // a user who had it off.
            if (DPMSInfo(dpy, &level, &on) && on) {
                DPMSDisable(dpy);
                dpms_was_on = true;
            }
        }
        XResetScreenSaver(dpy);
    }

    // DPMS switches the display off only while it is enabled: enabled for that, disabled again
    // when the display comes back on (the show keeps power saving off while it shows).
    void switch_display(bool off)
    {
        int dummy1 = 0, dummy2 = 0;
        if (off && !dpms_dark && DPMSQueryExtension(dpy, &dummy1, &dummy2) && DPMSCapable(dpy)) {
            DPMSEnable(dpy);
            DPMSForceLevel(dpy, DPMSModeOff);
            dpms_dark = true;
        } else if (!off && dpms_dark) {
            DPMSForceLevel(dpy, DPMSModeOn);
            DPMSDisable(dpy);
            dpms_dark = false;
        }
    }

    void give_screen_saver_back()
    {
        switch_display(false);
        if (saver_taken) XSetScreenSaver(dpy, saver_timeout, saver_interval, saver_blanking, saver_exposures);
        if (xss_suspended) XScreenSaverSuspend(dpy, False);
        if (dpms_was_on) DPMSEnable(dpy);
        saver_taken = xss_suspended = dpms_was_on = false;
    }

    // The image and the server's objects go before the connection they belong to. Clearing dpy
    // turns later calls, the destructor's included, into no-ops.
    void close()
    {
        if (!dpy) return;
        give_screen_saver_back();
        free_image();
        if (gc) XFreeGC(dpy, gc);
        if (blank) XFreeCursor(dpy, blank);
        if (win) XDestroyWindow(dpy, win);
        if (cmap) XFreeColormap(dpy, cmap);
        XSync(dpy, False);
        XCloseDisplay(dpy);
        dpy = nullptr;
        win = 0;
        gc = nullptr;
        blank = 0;
        cmap = 0;
    }
};

ShowDisplay::ShowDisplay() : d_(std::make_unique<ShowDisplayImpl>()) {}

std::string ShowDisplay::profile()
{
    ShowDisplayImpl &d = *d_;
    if (!d.dpy) return {};
    int monitor = -1;
    std::string bytes = x11_area_profile(d.dpy, d.scr, d.area(), &monitor);
    if (monitor != d.monitor) {
        d.monitor = monitor;
        d.icc_monitor = monitor > 0 ? XInternAtom(d.dpy, x11_profile_property(monitor).c_str(), False) : None;
    }
    return bytes;
}
ShowDisplay::~ShowDisplay() = default;

int ShowDisplay::open(int window_w, int window_h)
{
    ShowDisplayImpl &d = *d_;
    const char *name = std::getenv("DISPLAY");
    if (!name || !*name) {
        std::fprintf(stderr, "kadrex-show: no display to show on (DISPLAY is not set)\n");
        return -1;
    }
    XSetErrorHandler(on_x_error);
    XSetIOErrorHandler(on_io_error);
    d.dpy = XOpenDisplay(nullptr);
    if (!d.dpy) {
        std::fprintf(stderr, "kadrex-show: cannot open display %s\n", name);
        return -1;
    }
    d.scr = DefaultScreen(d.dpy);
    d.root = RootWindow(d.dpy, d.scr);
    X11VISUAL vi;
    if (!x11_choose_visual(d.dpy, d.scr, &vi)) {
        std::fprintf(stderr, "kadrex-show: display %s has no TrueColor visual of 15, 16, 24 or 30 bits\n", name);
        return -1;
    }
    d.visual = vi.visual;
    d.depth = vi.depth;
    d.bits_per_pixel = vi.bits_per_pixel;
    d.fmt = vi.fmt;
    d.cmap = XCreateColormap(d.dpy, d.root, d.visual, AllocNone);
    d.wm_protocols = XInternAtom(d.dpy, "WM_PROTOCOLS", False);
    d.wm_delete = XInternAtom(d.dpy, "WM_DELETE_WINDOW", False);
    d.net_wm_state = XInternAtom(d.dpy, "_NET_WM_STATE", False);
    d.net_fullscreen = XInternAtom(d.dpy, "_NET_WM_STATE_FULLSCREEN", False);
    // A colour manager may set the display's profile after the show started (a picture frame
    // that starts with the session): its changes are followed.
    d.icc_profile = XInternAtom(d.dpy, "_ICC_PROFILE", False);
    XSelectInput(d.dpy, d.root, PropertyChangeMask);
    d.wm = d.detect_wm();

    // Full screen is the first monitor (the whole screen when it has one): a window manager
    // makes it full screen on the monitor it is on, and without one it covers that monitor.
    const std::vector<X11Rect> monitors = x11_monitors(d.dpy);
    d.full_area = monitors.size() >= 2 ? monitors[0] : X11Rect{0, 0, DisplayWidth(d.dpy, d.scr), DisplayHeight(d.dpy, d.scr)};
    const int sw = d.full_area.width, sh = d.full_area.height;
    d.full = window_w <= 0;
    d.window_w = window_w > 0 ? window_w : std::max(64, sw * 2 / 3);
    d.window_h = window_h > 0 ? window_h : std::max(64, sh * 2 / 3);
    const int w = d.full ? sw : d.window_w, h = d.full ? sh : d.window_h;
    const int x = d.full ? d.full_area.x : 0, y = d.full ? d.full_area.y : 0;

    XSetWindowAttributes a{};
    a.colormap = d.cmap;
    a.border_pixel = 0;
    a.background_pixel = 0;
    a.override_redirect = d.full && !d.wm ? True : False;
    a.event_mask = KeyPressMask | ButtonPressMask | PointerMotionMask | StructureNotifyMask | ExposureMask;
    d.win = XCreateWindow(d.dpy, d.root, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h), 0, d.depth,
                          InputOutput, d.visual, CWColormap | CWBorderPixel | CWBackPixel | CWOverrideRedirect | CWEventMask, &a);
    XStoreName(d.dpy, d.win, "kadrex-show");
    XClassHint cls{const_cast<char *>("kadrex-show"), const_cast<char *>("Kadrex-show")};
    XSetClassHint(d.dpy, d.win, &cls);
    XSetWMProtocols(d.dpy, d.win, &d.wm_delete, 1);
    if (d.full && d.wm) {
        XChangeProperty(d.dpy, d.win, d.net_wm_state, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char *>(&d.net_fullscreen), 1);
    }
    d.gc = XCreateGC(d.dpy, d.win, 0, nullptr);
    // The pointer's blank look: a one-pixel cursor with nothing drawn.
    char empty[1] = {0}; // copied by the server
    Pixmap pm = XCreateBitmapFromData(d.dpy, d.win, empty, 1, 1);
    XColor black{};
    d.blank = XCreatePixmapCursor(d.dpy, pm, pm, &black, &black, 0, 0);
    XFreePixmap(d.dpy, pm);

    if (!d.make_image(w, h)) {
        std::fprintf(stderr, "kadrex-show: cannot make an image of %d x %d for the display\n", w, h);
        return -1;
    }
    XMapRaised(d.dpy, d.win);
    d.wait_mapped();
    d.focus();
    d.take_screen_saver();
    const int64_t now = show_now_ms();
    d.hide_at = now + POINTER_HIDE_MS;
    d.saver_reset_at = now + SAVER_RESET_MS;
    XSync(d.dpy, False);
    return 0;
}

// Xlib may already have moved events from the socket into its own queue, for instance during the
// XSync after a frame, so a quiet descriptor does not prove that nothing waits. events() looks at
// that queue too.
int ShowDisplay::fd() const { return d_->dpy ? ConnectionNumber(d_->dpy) : -1; }

const ShowScreen &ShowDisplay::screen() const { return d_->screen; }

void ShowDisplay::events(std::vector<ShowInput> *inputs)
{
    ShowDisplayImpl &d = *d_;
    if (!d.dpy) return;
    int new_w = -1, new_h = -1;
    bool moved = false;
    while (XPending(d.dpy)) {
        XEvent ev;
        XNextEvent(d.dpy, &ev);
        switch (ev.type) {
        case KeyPress: {
            const KeySym k = XLookupKeysym(&ev.xkey, 0);
            switch (k) {
            case XK_Right: case XK_space: case XK_Next: case XK_KP_Next: case XK_KP_Right:
                inputs->push_back(ShowInput::next);
                break;
            case XK_Left: case XK_BackSpace: case XK_Prior: case XK_KP_Prior: case XK_KP_Left:
                inputs->push_back(ShowInput::previous);
                break;
            case XK_p: inputs->push_back(ShowInput::pause); break;
            case XK_c: inputs->push_back(ShowInput::captions); break;
            case XK_d: inputs->push_back(ShowInput::date); break;
            case XK_i: inputs->push_back(ShowInput::info); break;
            case XK_f: inputs->push_back(ShowInput::fullscreen); break;
            case XK_q: case XK_Escape: inputs->push_back(ShowInput::quit); break;
            default: break;
            }
            break;
        }
        case ButtonPress:
            if (ev.xbutton.button == Button1)
                inputs->push_back(ev.xbutton.x >= d.screen.width / 2 ? ShowInput::next : ShowInput::previous);
            break;
        case MotionNotify:
            d.hide_at = show_now_ms() + POINTER_HIDE_MS;
            if (d.pointer_hidden) {
                XUndefineCursor(d.dpy, d.win);
                d.pointer_hidden = false;
            }
            break;
        case ConfigureNotify:
            if (ev.xconfigure.window == d.win) {
                new_w = ev.xconfigure.width;
                new_h = ev.xconfigure.height;
                moved = true;
            }
            break;
        case Expose:
            if (ev.xexpose.count == 0) inputs->push_back(ShowInput::exposed);
            break;
        case PropertyNotify:
            // The first monitor's profile (which also stands for a monitor without its own), or
            // that of the monitor the window is on.
            if (ev.xproperty.window == d.root &&
                (ev.xproperty.atom == d.icc_profile || (d.icc_monitor != None && ev.xproperty.atom == d.icc_monitor)))
                inputs->push_back(ShowInput::profile);
            break;
        case ClientMessage:
            if (ev.xclient.message_type == d.wm_protocols && static_cast<Atom>(ev.xclient.data.l[0]) == d.wm_delete)
                inputs->push_back(ShowInput::quit);
            break;
        default: break;
        }
    }
    if (new_w > 0 && (new_w != d.screen.width || new_h != d.screen.height)) {
        d.make_image(new_w, new_h);
        inputs->push_back(ShowInput::resized);
    }
    // Moved to another monitor (by the user, or made full screen on another): its profile.
    if (moved && d.monitor_now() != d.monitor) inputs->push_back(ShowInput::profile);
}

void ShowDisplay::put(const unsigned char *frame)
{
    ShowDisplayImpl &d = *d_;
    if (!d.image) return;
    const size_t line = static_cast<size_t>(d.screen.bytes_per_line());
    if (static_cast<size_t>(d.image.bytes_per_line()) == line)
        std::memcpy(d.image.data(), frame, line * static_cast<size_t>(d.screen.height));
    else
        for (int y = 0; y < d.screen.height; ++y) std::memcpy(d.row(y), frame + line * static_cast<size_t>(y), line);
    d.send_frame();
}

void ShowDisplay::warm_image()
{
    ShowDisplayImpl &d = *d_;
    // An image sent through the connection (no shared memory) would cost a whole put for nothing.
    if (!d.dpy || !d.image || d.image_put || !d.image.shared()) return;
    std::memset(d.image.data(), 0, static_cast<size_t>(d.image.bytes_per_line()) * static_cast<size_t>(d.screen.height));
    d.send_frame();
}

void ShowDisplay::put_blend(const unsigned char *a, const unsigned char *b, int t)
{
    ShowDisplayImpl &d = *d_;
    if (!d.image) return;
    const size_t line = static_cast<size_t>(d.screen.bytes_per_line());
    if (!d.screen.fmt.byte_channels) {
        // Channels of 5, 6 or 10 bits: blended pixel by pixel.
        const size_t w = static_cast<size_t>(d.screen.width);
        for (int y = 0; y < d.screen.height; ++y)
            x11px_blend(&d.screen.fmt, d.row(y), a + line * static_cast<size_t>(y), b + line * static_cast<size_t>(y), w, t);
    } else if (static_cast<size_t>(d.image.bytes_per_line()) == line)
        show_blend(d.image.data(), a, b, line * static_cast<size_t>(d.screen.height), t);
    else
        for (int y = 0; y < d.screen.height; ++y)
            show_blend(d.row(y), a + line * static_cast<size_t>(y), b + line * static_cast<size_t>(y), line, t);
    d.send_frame();
}

void ShowDisplay::toggle_fullscreen() { d_->set_full_state(!d_->full); }

void ShowDisplay::tick(int64_t now)
{
    ShowDisplayImpl &d = *d_;
    if (!d.dpy) return;
    if (!d.pointer_hidden && now >= d.hide_at) {
        XDefineCursor(d.dpy, d.win, d.blank);
        d.pointer_hidden = true;
        XFlush(d.dpy);
    }
    if (now >= d.saver_reset_at && !d.dark) {
        XResetScreenSaver(d.dpy);
        d.saver_reset_at = now + SAVER_RESET_MS;
        XFlush(d.dpy);
    }
}

// The nearer deadline wins, and a missed one gives 0. With now 6500, hide_at 7000 and
// saver_reset_at 34000 the answer is 500; once the pointer is hidden it is 27500.
int64_t ShowDisplay::next_tick(int64_t now) const
{
    const ShowDisplayImpl &d = *d_;
    int64_t t = d.saver_reset_at;
    if (!d.pointer_hidden) t = std::min(t, d.hide_at);
    return std::max<int64_t>(0, t - now);
}

void ShowDisplay::set_dark(bool dark)
{
    ShowDisplayImpl &d = *d_;
    if (!d.dpy || !d.image) return;
    d.dark = dark;
    if (dark) {
        std::memset(d.image.data(), 0, static_cast<size_t>(d.image.bytes_per_line()) * static_cast<size_t>(d.screen.height));
        d.send_frame();
    }
    d.switch_display(dark);
    XSync(d.dpy, False);
}

void ShowDisplay::close() { d_->close(); }

// The edit window's top-level window on an X server, in plain Xlib.
//
// One connection to the display named by DISPLAY is opened with the first window and kept
// for the run. The client area is backed by an image in the server's own pixel format: the
// drawing calls convert pixels into it and update() sends the changed part (platform/x11_image.h:
// through MIT-SHM when the server offers it, else with XPutImage).
// XOR lines go straight to the window through a GXxor GC. Events come from the connection;
// the timer is a deadline that next_event waits for with poll() on the connection's socket.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <poll.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/window.h"
#include "platform/x11_image.h"
#include "platform/x11_pixels.h"
#include "platform/x11_profile.h"
#include "platform/x11_visual.h"

namespace {

// Requests that fail (a window already gone, say) are reported by the server as errors;
// Xlib's default handler would end the program. They are counted and otherwise ignored.
unsigned long x_error_count = 0;

int on_x_error(Display *, XErrorEvent *)
{
    x_error_count++;
    return 0;
}

// A broken connection (the server gone) is an I/O error, after which Xlib's default handlers
// print several lines and end the program. Ours say nothing and let Xlib return: the
// connection is marked lost, every later call on it fails harmlessly, and the window's owner
// is told by WIN_EVENT_LOST, so that the run can end in its own way.
int on_x_io_error(Display *) { return 0; }

// Coordinates travel as 16-bit numbers in the protocol.
constexpr int kCoordLimit = 16000;
constexpr int kMaxWindowSide = 32767;

struct XConn {
    Display *dpy = nullptr;
    int screen = 0;
    Window root = 0;
    Visual *visual = nullptr;
    int depth = 0;
    Colormap cmap = 0;
    Atom wm_protocols = 0, wm_delete = 0, net_wm_name = 0, utf8_string = 0;
    X11PIXFMT fmt{};
    unsigned long white = 0; // all colour bits: XOR with it inverts a pixel
    int windows = 0;         // windows alive on this connection
    bool lost = false;       // the connection broke: nothing is sent on it any more

    XConn() = default;
    XConn(const XConn &) = delete;
    XConn &operator=(const XConn &) = delete;
    ~XConn()
    {
        if (dpy == nullptr) return;
        if (cmap != 0 && !lost) XFreeColormap(dpy, cmap);
        XCloseDisplay(dpy);
    }
};

// The run's connection. At exit it is closed, unless a window still uses it (a window kept
// in a static object that outlives this one); then it is left to the end of the process.
struct ConnHolder {
    std::unique_ptr<XConn> conn;
    ~ConnHolder()
    {
        if (conn && conn->windows > 0) (void)conn.release();
    }
};
ConnHolder conn_holder;

void on_x_io_exit(Display *, void *conn) { static_cast<XConn *>(conn)->lost = true; }

XConn *x11_connection()
{
    if (conn_holder.conn) return conn_holder.conn.get();
    const char *name = std::getenv("DISPLAY");
    if (name == nullptr || *name == '\0') return nullptr;
    XSetErrorHandler(on_x_error);
    XSetIOErrorHandler(on_x_io_error);
    auto c = std::make_unique<XConn>();
    c->dpy = XOpenDisplay(nullptr);
    if (c->dpy == nullptr) return nullptr;
    XSetIOErrorExitHandler(c->dpy, on_x_io_exit, c.get());
    c->screen = DefaultScreen(c->dpy);
    c->root = RootWindow(c->dpy, c->screen);
    X11VISUAL vi;
    if (!x11_choose_visual(c->dpy, c->screen, &vi)) return nullptr;
    c->visual = vi.visual;
    c->depth = vi.depth;
    c->fmt = vi.fmt;
    c->white = vi.red_mask | vi.green_mask | vi.blue_mask;
    c->cmap = XCreateColormap(c->dpy, c->root, c->visual, AllocNone);
    c->wm_protocols = XInternAtom(c->dpy, "WM_PROTOCOLS", False);
    c->wm_delete = XInternAtom(c->dpy, "WM_DELETE_WINDOW", False);
    c->net_wm_name = XInternAtom(c->dpy, "_NET_WM_NAME", False);
    c->utf8_string = XInternAtom(c->dpy, "UTF8_STRING", False);
    conn_holder.conn = std::move(c);
    return conn_holder.conn.get();
}

int64_t now_ms()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

int clamp_coord(int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, -kCoordLimit, kCoordLimit)); }

Bool is_for_window(Display *, XEvent *e, XPointer arg)
{
    return e->xany.window == *reinterpret_cast<Window *>(arg) ? True : False;
}

class X11Window final : public WinWindow {
public:
    X11Window(XConn *c, Window win, bool place, int x, int y) : c_(c), win_(win), place_(place), req_x_(x), req_y_(y)
    {
        c_->windows++;
        XGCValues gv;
        gv.graphics_exposures = False;
        put_gc_ = XCreateGC(c_->dpy, win_, GCGraphicsExposures, &gv);
        gv.function = GXxor;
        gv.foreground = c_->white;
        xor_gc_ = XCreateGC(c_->dpy, win_, GCFunction | GCForeground | GCGraphicsExposures, &gv);
    }
    ~X11Window() override { destroy(); }

    void set_title(const char *title) override
    {
        if (!usable()) return;
        const std::string t = title ? title : "";
        if (titled_ && t == title_) return; // the cross-hair sets the same text again and again
        title_ = t;
        titled_ = true;
        XStoreName(c_->dpy, win_, title_.c_str());
        XChangeProperty(c_->dpy, win_, c_->net_wm_name, c_->utf8_string, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char *>(title_.data()), static_cast<int>(title_.size()));
    }

    void set_text_property(const char *name, const char *value) override
    {
        if (!usable() || name == nullptr) return;
        const std::string v = value ? value : "";
        XChangeProperty(c_->dpy, win_, XInternAtom(c_->dpy, name, False), c_->utf8_string, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char *>(v.data()), static_cast<int>(v.size()));
        XFlush(c_->dpy);
    }

    void set_outer_size(int w, int h) override
    {
        const int cw = std::clamp(w - 2 * SM_CXFRAME, 0, kMaxWindowSide);
        const int ch = std::clamp(h - 2 * SM_CXFRAME - SM_CYSIZE - 1, 0, kMaxWindowSide);
        if (!usable() || (cw == w_ && ch == h_)) return;
        w_ = cw;
        h_ = ch;
        // The old content is gone; the server exposes the whole window (ForgetGravity) and
        // the owner paints it again.
        image_.reset();
        dirty_clear();
        if (w_ > 0 && h_ > 0 && !image_.make(c_->dpy, c_->visual, c_->depth, w_, h_, &x_error_count)) image_.reset();
        set_size_hints();
        XResizeWindow(c_->dpy, win_, static_cast<unsigned>(std::max(1, w_)), static_cast<unsigned>(std::max(1, h_)));
        XFlush(c_->dpy);
    }

    void show() override
    {
        if (!usable() || shown_) return;
        shown_ = true;
        XMapWindow(c_->dpy, win_);
        XFlush(c_->dpy);
    }

    void client_size(int *w, int *h) const override
    {
        *w = w_;
        *h = h_;
    }

    int start_timer(int milliseconds) override
    {
        // The timer is a deadline of ours: it runs also on a connection just lost, whose loss
        // the next event reports.
        if (!alive_ || milliseconds <= 0) return 0;
        timer_ms_ = milliseconds;
        next_tick_ = now_ms() + milliseconds;
        return 1;
    }

    void stop_timer() override { timer_ms_ = 0; }

    int next_event(WINEVENT *ev) override
    {
        for (;;) {
            if (alive_ && c_->lost) {
                lose();
                *ev = {WIN_EVENT_LOST, 0};
                return 1;
            }
            if (!chars_.empty()) {
                *ev = {WIN_EVENT_CHAR, chars_.front()};
                chars_.pop_front();
                return 1;
            }
            if (!alive_) return 0;
            while (XPending(c_->dpy) > 0) {
                XEvent e;
                XNextEvent(c_->dpy, &e);
                if (take_event(e, ev)) return 1;
                if (!chars_.empty()) break;
            }
            if (!chars_.empty()) continue;
            // Nothing queued: wait on the socket for the next event or the next tick.
            int wait = -1;
            if (timer_ms_ > 0) {
                const int64_t now = now_ms();
                if (now >= next_tick_) {
                    next_tick_ += timer_ms_;
                    if (next_tick_ <= now) next_tick_ = now + timer_ms_; // fell behind: no burst of ticks
                    *ev = {WIN_EVENT_TIMER, 0};
                    return 1;
                }
                wait = static_cast<int>(next_tick_ - now);
            }
            pollfd pfd = {ConnectionNumber(c_->dpy), POLLIN, 0};
            (void)poll(&pfd, 1, wait);
        }
    }

    int pointer(int *x, int *y, int *left_down) override
    {
        if (!usable()) return 0;
        Window root, child;
        int rx, ry, wx, wy;
        unsigned mask;
        if (!XQueryPointer(c_->dpy, win_, &root, &child, &rx, &ry, &wx, &wy, &mask)) return 0;
        *x = wx;
        *y = wy;
        *left_down = (mask & Button1Mask) ? 1 : 0;
        return 1;
    }

    int position(int *x, int *y) override
    {
        if (usable()) read_position();
        if (!pos_known_) return 0;
        *x = pos_x_;
        *y = pos_y_;
        return 1;
    }

    int can_draw() const override { return usable() ? 1 : 0; }
    std::string display_profile() const override
    {
        if (!usable()) return {};
        // The client area where it is now: before the window is mapped, where it was made.
        return x11_area_profile(c_->dpy, c_->screen, area(), &monitor_);
    }

    void draw_bgr_rows(int x, int y, int width, int count, const unsigned char *rows, int64_t stride) override
    {
        draw_rows(x, y, width, count, rows, stride, nullptr);
    }

    void draw_index_rows(int x, int y, int width, int count, const unsigned char *rows, int64_t stride,
                         const unsigned char palette[256][4]) override
    {
        if (palette != nullptr) draw_rows(x, y, width, count, rows, stride, palette);
    }

    void xor_line(int x1, int y1, int x2, int y2) override
    {
        if (!usable() || (x1 == x2 && y1 == y2)) return;
        put_dirty(); // what was drawn before the line goes out before it
        // The end point is left out: step back one pixel towards the start.
        int64_t ex = x2, ey = y2;
        if (x2 != x1) ex += x2 > x1 ? -1 : 1;
        if (y2 != y1) ey += y2 > y1 ? -1 : 1;
        const int sx = clamp_coord(x1), sy = clamp_coord(y1), tx = clamp_coord(ex), ty = clamp_coord(ey);
        if (sx == tx && sy == ty) XDrawPoint(c_->dpy, win_, xor_gc_, sx, sy);
        else XDrawLine(c_->dpy, win_, xor_gc_, sx, sy, tx, ty);
    }

    void update() override
    {
        if (!usable()) return;
        put_dirty();
        XFlush(c_->dpy);
    }

    void sync() override
    {
        if (!usable()) return;
        put_dirty();
        XSync(c_->dpy, False);
    }

    void destroy() override
    {
        if (!alive_) return;
        if (c_->lost) {
            lose();
            return;
        }
        read_position();
        release();
        XDestroyWindow(c_->dpy, win_);
        XSync(c_->dpy, False);
        // Events still queued for this window must not reach the next one.
        XEvent e;
        while (XCheckIfEvent(c_->dpy, &e, is_for_window, reinterpret_cast<XPointer>(&win_))) {
        }
        c_->windows--;
        forget();
    }

    // Size hints: the user cannot resize; the position asked for (when one was) is where
    // the client area goes, also under a window manager that adds a frame (StaticGravity),
    // so a window reopened where the last one was closed does not creep by the frame size.
    void set_size_hints()
    {
        XSizeHints *sh = XAllocSizeHints();
        if (sh == nullptr) return;
        sh->flags = PMinSize | PMaxSize | PWinGravity | (place_ ? USPosition | PPosition : 0);
        sh->x = req_x_;
        sh->y = req_y_;
        sh->min_width = sh->max_width = std::max(1, w_);
        sh->min_height = sh->max_height = std::max(1, h_);
        sh->win_gravity = StaticGravity;
        XSetWMNormalHints(c_->dpy, win_, sh);
        XFree(sh);
    }

private:
    bool usable() const { return alive_ && !c_->lost; }

    // The connection is gone and the window with it: forget it without a word to the server.
    void lose()
    {
        release();
        c_->windows--;
        forget();
    }

    // What the window holds on our side: its state, its pixels and its graphics contexts.
    // Freeing a GC sends nothing on a connection marked broken, but its memory is ours.
    void release()
    {
        alive_ = false;
        timer_ms_ = 0;
        chars_.clear();
        image_.reset(!c_->lost);
        XFreeGC(c_->dpy, put_gc_);
        XFreeGC(c_->dpy, xor_gc_);
    }

    // One event from the connection: 1 with *ev filled when it is one for the owner.
    int take_event(XEvent &e, WINEVENT *ev)
    {
        if (e.type == MappingNotify) {
            XRefreshKeyboardMapping(&e.xmapping);
            return 0;
        }
        if (e.xany.window != win_) return 0; // left over from an earlier window
        switch (e.type) {
        case Expose: {
            if (e.xexpose.count != 0) return 0;
            // One paint draws everything: further exposures already queued are covered.
            XEvent more;
            while (XCheckTypedWindowEvent(c_->dpy, win_, Expose, &more)) {
            }
            *ev = {WIN_EVENT_PAINT, 0};
            return 1;
        }
        case KeyPress: {
            char buf[32];
            KeySym sym = NoSymbol;
            const int n = XLookupString(&e.xkey, buf, sizeof buf, &sym, nullptr);
            for (int i = 0; i < n; i++) chars_.push_back(static_cast<unsigned char>(buf[i]));
            if (n == 0 && sym == XK_KP_Enter) chars_.push_back(13);
            return 0;
        }
        case ClientMessage:
            if (e.xclient.message_type == c_->wm_protocols && e.xclient.format == 32 &&
                static_cast<Atom>(e.xclient.data.l[0]) == c_->wm_delete) {
                destroy(); // as the close button does: the window is gone
                *ev = {WIN_EVENT_DESTROYED, 0};
                return 1;
            }
            return 0;
        case ConfigureNotify: {
            // Moved or sized (by the user, the window manager or ourselves): once the moves
            // queued are taken, is it on another monitor? Its owner reads the profile again.
            XEvent more;
            while (XCheckTypedWindowEvent(c_->dpy, win_, ConfigureNotify, &more)) {
            }
            if (!monitor_changed()) return 0;
            *ev = {WIN_EVENT_MONITOR, 0};
            return 1;
        }
        case DestroyNotify:
            // Destroyed by someone else: the window no longer exists either.
            if (e.xdestroywindow.window != win_) return 0;
            destroy();
            *ev = {WIN_EVENT_DESTROYED, 0};
            return 1;
        default:
            return 0;
        }
    }

    // The client area on the root window now.
    X11Rect area() const
    {
        X11Rect r{0, 0, w_, h_};
        Window child;
        if (!XTranslateCoordinates(c_->dpy, win_, c_->root, 0, 0, &r.x, &r.y, &child)) r.x = r.y = 0;
        return r;
    }

    // Whether the window is on another monitor than the one its profile was last read for.
    bool monitor_changed() const
    {
        const std::vector<X11Rect> monitors = x11_monitors(c_->dpy);
        const int now = monitors.size() < 2 ? -1 : x11_monitor_of(monitors, area());
        return now != monitor_;
    }

    void read_position()
    {
        Window child;
        int rx, ry;
        if (XTranslateCoordinates(c_->dpy, win_, c_->root, 0, 0, &rx, &ry, &child)) {
            pos_x_ = rx;
            pos_y_ = ry;
            pos_known_ = true;
        }
    }

    void draw_rows(int x, int y, int width, int count, const unsigned char *rows, int64_t stride,
                   const unsigned char (*palette)[4])
    {
        if (!usable() || !image_ || rows == nullptr || width <= 0 || count <= 0) return;
        const int64_t x0 = std::max<int64_t>(x, 0), x1 = std::min<int64_t>(int64_t{x} + width, w_);
        const int64_t r0 = std::max<int64_t>(0, -int64_t{y}), r1 = std::min<int64_t>(count, int64_t{h_} - y);
        if (x0 >= x1 || r0 >= r1) return;
        const int n = static_cast<int>(x1 - x0);
        const int bpp = c_->fmt.bytes_per_pixel;
        const int64_t skip = x0 - x; // source pixels left of the client area
        for (int64_t r = r0; r < r1; r++) {
            unsigned char *dst = image_.data() + (y + r) * image_.bytes_per_line() + x0 * bpp;
            const unsigned char *src = rows + r * stride;
            if (palette) x11px_put_index(&c_->fmt, dst, src + skip, n, palette);
            else x11px_put_bgr(&c_->fmt, dst, src + skip * 3, n);
        }
        dirty_add(static_cast<int>(x0), static_cast<int>(y + r0), static_cast<int>(x1), static_cast<int>(y + r1));
    }

    void dirty_clear() { dx0_ = dy0_ = dx1_ = dy1_ = 0; }
    void dirty_add(int x0, int y0, int x1, int y1)
    {
        if (dx0_ >= dx1_ || dy0_ >= dy1_) {
            dx0_ = x0, dy0_ = y0, dx1_ = x1, dy1_ = y1;
            return;
        }
        dx0_ = std::min(dx0_, x0);
        dy0_ = std::min(dy0_, y0);
        dx1_ = std::max(dx1_, x1);
        dy1_ = std::max(dy1_, y1);
    }
    void put_dirty()
    {
        if (!image_ || dx0_ >= dx1_ || dy0_ >= dy1_) return;
        image_.put(win_, put_gc_, dx0_, dy0_, static_cast<unsigned>(dx1_ - dx0_), static_cast<unsigned>(dy1_ - dy0_));
        dirty_clear();
    }

    XConn *c_;
    Window win_;
    GC put_gc_ = nullptr, xor_gc_ = nullptr;
    bool place_;
    int req_x_, req_y_;
    bool alive_ = true, shown_ = false, titled_ = false;
    int w_ = 0, h_ = 0;
    std::string title_;
    X11Image image_; // in memory shared with the server when it offers MIT-SHM
    int dx0_ = 0, dy0_ = 0, dx1_ = 0, dy1_ = 0; // changed part of the image, not sent yet
    std::deque<int> chars_;
    int timer_ms_ = 0;
    int64_t next_tick_ = 0;
    bool pos_known_ = false;
    int pos_x_ = 0, pos_y_ = 0;
    mutable int monitor_ = -1; // the monitor the profile was last read for (-1: one monitor)
};

} // namespace

std::unique_ptr<WinWindow> win_create_x11_window(const char *class_and_title, int x, int y)
{
    XConn *c = x11_connection();
    if (c == nullptr) return nullptr;
    const char *name = class_and_title ? class_and_title : "";
    const bool place = x >= 0;
    const int left = place ? std::min(x, kCoordLimit) : 0;
    const int top = std::clamp(y, 0, kCoordLimit);

    const unsigned long errors_before = x_error_count;
    XSetWindowAttributes a;
    std::memset(&a, 0, sizeof a);
    a.colormap = c->cmap;
    a.border_pixel = 0;
    a.background_pixel = 0;
    a.bit_gravity = ForgetGravity; // a resize exposes (and so repaints) the whole window
    a.event_mask = ExposureMask | KeyPressMask | StructureNotifyMask;
    Window win = XCreateWindow(c->dpy, c->root, left, top, 1, 1, 0, c->depth, InputOutput, c->visual,
                               CWColormap | CWBorderPixel | CWBackPixel | CWBitGravity | CWEventMask, &a);
    if (win == 0) return nullptr;
    auto w = std::make_unique<X11Window>(c, win, place, left, top);

    XClassHint class_hint;
    class_hint.res_name = const_cast<char *>(name);
    class_hint.res_class = const_cast<char *>(name);
    XSetClassHint(c->dpy, win, &class_hint);
    XWMHints wm_hints;
    std::memset(&wm_hints, 0, sizeof wm_hints);
    wm_hints.flags = InputHint | StateHint;
    wm_hints.input = True;
    wm_hints.initial_state = NormalState;
    XSetWMHints(c->dpy, win, &wm_hints);
    w->set_size_hints();
    Atom protocols[1] = {c->wm_delete};
    XSetWMProtocols(c->dpy, win, protocols, 1);
    w->set_title(name);
    XSync(c->dpy, False);
    if (x_error_count != errors_before) return nullptr; // the server refused the window
    return w;
}

// The editing run as a user sees it, measured from outside: `kadrex` runs as its own process on
// a folder of photos on the X server named by DISPLAY (a private Xvfb in run-loop-bench.sh);
// this program watches the server for its windows, reads the middle of each window back until
// the picture is on it (its first paint), holds it open for a while as a user looking at it
// would, and ends it with the "n" key sent to the window. Printed:
//   first_show_ms   from starting the program to the first window's picture on screen;
//   next_window_ms  the median time from the "n" that ends one window to the next window's
//                   picture on screen, over the windows after the first.
//
//   x11_next_window_bench KADREX FOLDER WINDOWS HOLD_MS
//
// FOLDER is given to kadrex as it is: a folder of JPEGs, or a wildcard such as 'run/*.heic'
// (kadrex folders hold JPEGs only). Every photo it names must be a copy of the same photo (the
// picture on screen is recognised by the pixels the first window shows).
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kSample = 16; // pixels read back along the middle row of a window
constexpr auto kTimeout = std::chrono::seconds(60);

double ms_between(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// Reading back a window that is going away gives a BadMatch or BadWindow: not a failure here.
int ignore_errors(Display *, XErrorEvent *) { return 0; }

// The pixels along the middle row of `w`; empty when they can't be read (yet).
std::vector<unsigned long> middle_pixels(Display *dpy, Window w)
{
    XWindowAttributes at;
    if (!XGetWindowAttributes(dpy, w, &at) || at.map_state != IsViewable || at.width < kSample) return {};
    XImage *img = XGetImage(dpy, w, at.width / 2 - kSample / 2, at.height / 2, kSample, 1, AllPlanes, ZPixmap);
    if (img == nullptr) return {};
    std::vector<unsigned long> px;
    for (int i = 0; i < kSample; ++i) px.push_back(XGetPixel(img, i, 0));
    XDestroyImage(img);
    return px;
}

// Waits for the next top-level window to be mapped; 0 when the program ended or time ran out.
Window next_mapped(Display *dpy, pid_t child)
{
    const auto until = Clock::now() + kTimeout;
    while (Clock::now() < until) {
        while (XPending(dpy) > 0) {
            XEvent e;
            XNextEvent(dpy, &e);
            if (e.type == MapNotify) return e.xmap.window;
        }
        int status;
        if (waitpid(child, &status, WNOHANG) == child) return 0;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return 0;
}

// Waits until the middle of `w` shows `want` (or, with `want` empty, anything but black);
// returns the pixels seen, empty when time ran out.
std::vector<unsigned long> wait_painted(Display *dpy, Window w, const std::vector<unsigned long> &want)
{
    const auto until = Clock::now() + kTimeout;
    while (Clock::now() < until) {
        std::vector<unsigned long> px = middle_pixels(dpy, w);
        if (!px.empty()) {
            if (want.empty() ? std::any_of(px.begin(), px.end(), [](unsigned long p) { return p != 0; }) : px == want)
                return px;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return {};
}

void send_key(Display *dpy, Window w, KeySym sym)
{
    XKeyEvent k{};
    k.display = dpy;
    k.window = w;
    k.root = DefaultRootWindow(dpy);
    k.subwindow = None;
    k.time = CurrentTime;
    k.same_screen = True;
    k.keycode = XKeysymToKeycode(dpy, sym);
    k.type = KeyPress;
    XSendEvent(dpy, w, True, KeyPressMask, reinterpret_cast<XEvent *>(&k));
    k.type = KeyRelease;
    XSendEvent(dpy, w, True, KeyReleaseMask, reinterpret_cast<XEvent *>(&k));
    XFlush(dpy);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: x11_next_window_bench KADREX FOLDER WINDOWS HOLD_MS\n");
        return 2;
    }
    const int windows = std::atoi(argv[3]);
    const int hold_ms = std::atoi(argv[4]);
    Display *dpy = XOpenDisplay(nullptr);
    if (dpy == nullptr) {
        std::fprintf(stderr, "x11_next_window_bench: no display\n");
        return 1;
    }
    XSetErrorHandler(ignore_errors);
    XSelectInput(dpy, DefaultRootWindow(dpy), SubstructureNotifyMask);
    XSync(dpy, False);

    // The program's console: input from /dev/null (no caption is asked after "n"), output away.
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    char *child_argv[] = {argv[1], argv[2], nullptr};
    pid_t child = 0;
    const auto started = Clock::now();
    if (posix_spawn(&child, argv[1], &fa, nullptr, child_argv, environ) != 0) {
        std::fprintf(stderr, "x11_next_window_bench: cannot start %s\n", argv[1]);
        return 1;
    }
    posix_spawn_file_actions_destroy(&fa);

    std::vector<unsigned long> picture;
    std::vector<double> gaps;
    double first_show = 0;
    Clock::time_point key_sent{};
    int failed = 0;
    for (int i = 0; i < windows; ++i) {
        const Window w = next_mapped(dpy, child);
        if (w == 0) {
            std::fprintf(stderr, "x11_next_window_bench: window %d did not come\n", i + 1);
            failed = 1;
            break;
        }
        std::vector<unsigned long> px = wait_painted(dpy, w, picture);
        const auto painted = Clock::now();
        if (px.empty()) {
            std::fprintf(stderr, "x11_next_window_bench: window %d showed no picture\n", i + 1);
            failed = 1;
            break;
        }
        if (i == 0) {
            first_show = ms_between(started, painted);
            // What the picture looks like once it is surely all painted.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            picture = middle_pixels(dpy, w);
        } else {
            gaps.push_back(ms_between(key_sent, painted));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(hold_ms));
        key_sent = Clock::now();
        send_key(dpy, w, i + 1 < windows ? XK_n : XK_q);
    }
    int status = 0;
    if (failed) kill(child, SIGTERM);
    waitpid(child, &status, 0);
    XCloseDisplay(dpy);
    if (failed || gaps.empty()) return 1;
    std::sort(gaps.begin(), gaps.end());
    std::printf("first_show_ms %.1f\n", first_show);
    std::printf("next_window_ms %.1f\n", gaps[gaps.size() / 2]);
    std::printf("next_window_max_ms %.1f\n", gaps.back());
    return 0;
}

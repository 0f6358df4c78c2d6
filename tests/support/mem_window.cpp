/*
 * Drives a window from a scripted queue of events, with a byte buffer standing in for the screen.
 * Installing a script swaps the window factory, so windows made through it become MemWindow
 * objects bound to the script active at that moment. The caller's loop pulls next_event, which
 * delivers a due paint before it takes anything from the script, while the drawing calls write
 * straight into the pixel buffer. When a window ends, its title, size and pixels are copied into
 * the script, which must therefore outlive the window.
 */
#include "support/mem_window.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <cstdlib>

namespace {

MemWindowScript *active_script = nullptr;
WinWindowFactory factory_before = nullptr;

// Where a window asked to open at the system's default left position lands.
constexpr int kDefaultLeft = 100;

// How long a wait_until waits at the most: only a hang takes this long.
constexpr int64_t kUntilLimitMs = 60000;

// The steady clock keeps the wait limit independent of changes to the wall clock.
int64_t now_ms()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::unique_ptr<WinWindow> make_mem_window(const char *class_and_title, int x, int y)
{
    if (active_script == nullptr || active_script->refuse_window) return nullptr;
    auto w = std::make_unique<MemWindow>(active_script, x, y);
    w->set_title(class_and_title);
    return w;
}

} // namespace

void mem_window_install(MemWindowScript *script)
{
    if (script != nullptr) {
        // Only the first install saves the previous factory. Installing a second script over an
        // active one just swaps the script; saving again would record make_mem_window itself as
        // the factory to restore.
        if (active_script == nullptr) factory_before = win_set_window_factory(make_mem_window);
        active_script = script;
    } else if (active_script != nullptr) {
        win_set_window_factory(factory_before);
        active_script = nullptr;
    }
}

MemWindow::MemWindow(MemWindowScript *script, int x, int y)
    : script_(script), x_(x < 0 ? kDefaultLeft : x), y_(y < 0 ? 0 : y)
{
    script_->windows_made++;
    // Records the position as asked for, negative values included, whereas x_ and y_ hold the
    // substituted one: a request for (-1, -1) is logged as such but the window sits at (100, 0).
    script_->created_at.emplace_back(x, y);
}

MemWindow::~MemWindow()
{
    // After destroy() the final state is already in the script, and saving again could overwrite
    // what a later window left there.
    if (alive_) keep_last();
}

void MemWindow::keep_last()
{
    script_->last_title = title_;
    script_->last_width = w_;
    script_->last_height = h_;
    script_->last_pixels = pixels_;
}

void MemWindow::set_title(const char *title) { title_ = title ? title : ""; }

void MemWindow::set_text_property(const char *name, const char *value)
{
    if (name != nullptr) properties_[name] = value ? value : "";
}

void MemWindow::set_outer_size(int w, int h)
{
    const int cw = std::max(0, w - 2 * SM_CXFRAME);
    const int ch = std::max(0, h - 2 * SM_CXFRAME - SM_CYSIZE - 1);
    // An unchanged client size keeps the pixels and causes no paint.
    if (cw == w_ && ch == h_) return;
    // As a window with redraw-on-resize styles: the content is gone and a paint is due.
    w_ = cw;
    h_ = ch;
    pixels_.assign(static_cast<size_t>(w_) * static_cast<size_t>(h_) * 3, 0);
    paint_due_ = true;
}

void MemWindow::show()
{
    // Only the first show makes a paint due; repeated calls add none.
    if (!shown_) paint_due_ = true;
    shown_ = true;
}

void MemWindow::client_size(int *w, int *h) const
{
    *w = w_;
    *h = h_;
}

// The interval is ignored: ticks come from Pointer and Until events, at the pace the caller asks
// for them.
int MemWindow::start_timer(int)
{
    if (script_->refuse_timer) return 0;
    timer_ = true;
    return 1;
}

void MemWindow::stop_timer() { timer_ = false; }

// Returns 1 with an event filled in, or 0 once the window is gone. The ending event itself is
// still delivered with 1, so the caller sees it before the 0.
int MemWindow::next_event(WINEVENT *ev)
{
    if (!alive_) return 0;
    for (;;) {
        if (paint_due_ && shown_) {
            paint_due_ = false;
            script_->paints++;
            *ev = {WIN_EVENT_PAINT, 0};
            return 1;
        }
        if (script_->events.empty()) {
            script_->ran_dry = true;
            *ev = {WIN_EVENT_DESTROYED, 0};
            destroy();
            return 1;
        }
        if (script_->events.front().kind == MemEvent::Until) {
            MemEvent &u = script_->events.front();
            const int64_t now = now_ms();
            if (waiting_since_ms_ < 0) waiting_since_ms_ = now;
            // The Until event stays at the front of the queue between ticks and is popped when its
            // condition holds or time is up. Without a running timer no tick could be delivered,
            // so the wait ends at once.
            if (!timer_ || (u.until && u.until(*this)) || now - waiting_since_ms_ > kUntilLimitMs) {
                waiting_since_ms_ = -1;
                script_->events.pop_front();
                continue;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            *ev = {WIN_EVENT_TIMER, 0};
            return 1;
        }
        // Moved out and popped before it is handled, so a Call may add to the queue without
        // disturbing the event being run.
        MemEvent e = std::move(script_->events.front());
        script_->events.pop_front();
        switch (e.kind) {
        case MemEvent::Char:
            *ev = {WIN_EVENT_CHAR, e.ch};
            return 1;
        case MemEvent::Pointer:
            ptr_x_ = e.x;
            ptr_y_ = e.y;
            ptr_down_ = e.left_down;
            if (!timer_) continue; // no timer: the sample is never looked at
            *ev = {WIN_EVENT_TIMER, 0};
            return 1;
        case MemEvent::Close:
            *ev = {WIN_EVENT_DESTROYED, 0};
            destroy();
            return 1;
        case MemEvent::Call:
            if (e.call) e.call(*this);
            // Back to the top of the loop, so a resize made by the call is painted before the next
            // scripted event.
            continue;
        case MemEvent::Lost:
            *ev = {WIN_EVENT_LOST, 0};
            destroy();
            return 1;
        case MemEvent::Until:
            continue; // dealt with above
        }
    }
}

// Reports the latest Pointer sample, which stays in force until the next one.
int MemWindow::pointer(int *x, int *y, int *left_down)
{
    *x = ptr_x_;
    *y = ptr_y_;
    *left_down = ptr_down_;
    return 1;
}

int MemWindow::position(int *x, int *y)
{
    *x = x_;
    *y = y_;
    return 1;
}

int MemWindow::can_draw() const { return alive_ && !script_->no_device_context; }

void MemWindow::draw_bgr_rows(int x, int y, int width, int count, const unsigned char *rows, int64_t stride)
{
    put_rows(x, y, width, count, rows, stride, [](const unsigned char *src, int i) { return src + i * 3; });
}

void MemWindow::draw_index_rows(int x, int y, int width, int count, const unsigned char *rows, int64_t stride,
                                const unsigned char palette[256][4])
{
    // Each index selects a four-byte palette entry, of which put_rows reads the first three as B,
    // G, R.
    put_rows(x, y, width, count, rows, stride, [palette](const unsigned char *src, int i) { return palette[src[i]]; });
}

void MemWindow::xor_line(int x1, int y1, int x2, int y2)
{
    // Horizontal or vertical, the end point left out (as GDI's LineTo): the pixels from the
    // start up to the one before the end, clipped to the client area.
    auto span = [](int64_t a, int64_t b, int64_t limit, int64_t *lo, int64_t *hi) {
        *lo = b > a ? a : b + 1;
        *hi = b > a ? b - 1 : a;
        *lo = std::max<int64_t>(*lo, 0);
        *hi = std::min<int64_t>(*hi, limit - 1);
    };
    // Inverting all three bytes makes a second identical line restore the pixels, provided nothing
    // was drawn there in between.
    auto flip = [this](int64_t x, int64_t y) {
        uint8_t *d = &pixels_[(static_cast<size_t>(y) * static_cast<size_t>(w_) + static_cast<size_t>(x)) * 3];
        d[0] ^= 0xFF;
        d[1] ^= 0xFF;
        d[2] ^= 0xFF;
    };
    int64_t lo, hi;
    if (y1 == y2 && x1 != x2) {
        if (y1 < 0 || y1 >= h_) return;
        // From 2 to 5 this covers 2..4, and from 5 to 2 it covers 3..5: the start is included in
        // both directions. A range wholly outside the window gives lo > hi, and the loop does
        // nothing.
        span(x1, x2, w_, &lo, &hi);
        for (int64_t x = lo; x <= hi; x++) flip(x, y1);
    } else if (x1 == x2 && y1 != y2) {
        if (x1 < 0 || x1 >= w_) return;
        span(y1, y2, h_, &lo, &hi);
        for (int64_t y = lo; y <= hi; y++) flip(x1, y);
    }
}

void MemWindow::update() {}

void MemWindow::destroy()
{
    if (!alive_) return;
    // Saved before alive_ is cleared; from then on the early return here and the check in the
    // destructor keep the state from being saved twice.
    keep_last();
    alive_ = false;
    timer_ = false;
    forget();
}

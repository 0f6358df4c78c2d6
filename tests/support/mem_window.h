// The in-memory window: a pixel buffer for the client area, a title, and a script of events
// (typed characters, pointer samples with the button state, the close button, and calls
// that let a test look at the window at a chosen moment). It lets the edit window run
// without an X server.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/window.h"

class MemWindow;

struct MemEvent {
    enum Kind { Char, Pointer, Close, Call, Lost, Until } kind;
    int ch = 0;                               // Char: the character code
    int x = 0, y = 0, left_down = 0;          // Pointer: the sample the next timer tick sees
    std::function<void(MemWindow &)> call;    // Call: run when the script reaches it
    std::function<bool(MemWindow &)> until;   // Until: timer ticks until it holds

    static MemEvent key(int c) { return {Char, c, 0, 0, 0, {}, {}}; }
    // One timer tick with the pointer at (x, y) and the left button down or up.
    static MemEvent mouse(int x, int y, int down) { return {Pointer, 0, x, y, down, {}, {}}; }
    static MemEvent close() { return {Close, 0, 0, 0, 0, {}, {}}; }
    // The connection to the display breaks: the window is gone without being destroyed.
    static MemEvent lost() { return {Lost, 0, 0, 0, 0, {}, {}}; }
    static MemEvent at(std::function<void(MemWindow &)> f) { return {Call, 0, 0, 0, 0, std::move(f), {}}; }
    // Timer ticks (the pointer where it was), a millisecond apart, until `f` holds of the
    // window: for what arrives from another thread. Gives up after a minute (the script goes
    // on), a bound only a hang reaches.
    static MemEvent wait_until(std::function<bool(MemWindow &)> f) { return {Until, 0, 0, 0, 0, {}, std::move(f)}; }
};

// What the in-memory windows of a test do and what they leave behind. Install it with
// mem_window_install; every window made afterwards takes its events from `events`, in order,
// one window after the other. When the script runs dry, the window behaves as if its close
// button were pressed (and `ran_dry` is set), so a test can never hang.
struct MemWindowScript {
    std::deque<MemEvent> events;
    bool refuse_window = false; // the factory makes no window (as without a display)
    bool refuse_timer = false;  // start_timer fails
    bool no_device_context = false;

    // Filled as the windows come and go.
    int windows_made = 0;
    bool ran_dry = false;
    std::vector<std::pair<int, int>> created_at; // the x, y each window was asked for
    std::string last_title;                      // of the last window, when it was destroyed
    int last_width = 0, last_height = 0;
    std::vector<uint8_t> last_pixels;            // R, G, B, top row first
    int paints = 0;                              // paint events delivered
};

// Routes win_create_window to in-memory windows driven by `script`; null restores the
// factory that was in force before.
void mem_window_install(MemWindowScript *script);

class MemWindow final : public WinWindow {
public:
    MemWindow(MemWindowScript *script, int x, int y);
    ~MemWindow() override;

    void set_title(const char *title) override;
    void set_text_property(const char *name, const char *value) override;
    void set_outer_size(int w, int h) override;
    void show() override;
    void client_size(int *w, int *h) const override;
    int start_timer(int milliseconds) override;
    void stop_timer() override;
    int next_event(WINEVENT *ev) override;
    int pointer(int *x, int *y, int *left_down) override;
    int position(int *x, int *y) override;
    int can_draw() const override;
    void draw_bgr_rows(int x, int y, int width, int count, const unsigned char *rows, int64_t stride) override;
    void draw_index_rows(int x, int y, int width, int count, const unsigned char *rows, int64_t stride,
                         const unsigned char palette[256][4]) override;
    void xor_line(int x1, int y1, int x2, int y2) override;
    void update() override;
    void destroy() override;

    // For tests: the client area and what is on it.
    int width() const { return w_; }
    int height() const { return h_; }
    const std::string &title() const { return title_; }
    // The text property `name` as last set; empty when never set.
    std::string text_property(const std::string &name) const
    {
        const auto it = properties_.find(name);
        return it == properties_.end() ? std::string() : it->second;
    }
    bool shown() const { return shown_; }
    bool timer_running() const { return timer_; }
    // R, G, B of client pixel (x, y).
    const uint8_t *px(int x, int y) const
    {
        return &pixels_[(static_cast<size_t>(y) * static_cast<size_t>(w_) + static_cast<size_t>(x)) * 3];
    }
    const std::vector<uint8_t> &pixels() const { return pixels_; }
    // Moves the window (as the user would drag it), keeping its size.
    void move_to(int x, int y)
    {
        x_ = x;
        y_ = y;
    }

private:
    void keep_last();
    // Puts `count` rows of `width` pixels at (x, y), clipped to the window; bgr_at(row, i)
    // gives pixel i of a row as three bytes B, G, R.
    template <class BgrAt>
    void put_rows(int x, int y, int width, int count, const unsigned char *rows, int64_t stride, BgrAt bgr_at)
    {
        for (int r = 0; r < count; r++) {
            const int row_y = y + r;
            if (row_y < 0 || row_y >= h_) continue;
            const unsigned char *src = rows + r * stride;
            for (int i = 0; i < width; i++) {
                const int col_x = x + i;
                if (col_x < 0 || col_x >= w_) continue;
                const unsigned char *c = bgr_at(src, i);
                uint8_t *d = &pixels_[(static_cast<size_t>(row_y) * static_cast<size_t>(w_) + static_cast<size_t>(col_x)) * 3];
                d[0] = c[2];
                d[1] = c[1];
                d[2] = c[0];
            }
        }
    }

    MemWindowScript *script_;
    int x_, y_;
    int w_ = 0, h_ = 0;
    std::vector<uint8_t> pixels_;
    std::string title_;
    std::map<std::string, std::string> properties_;
    bool shown_ = false, timer_ = false, paint_due_ = false, alive_ = true;
    int ptr_x_ = 0, ptr_y_ = 0, ptr_down_ = 0;
    int64_t waiting_since_ms_ = -1; // when the Until at the front of the script was first reached
};

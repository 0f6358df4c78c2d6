// kadrex-show's screen: one X11 window, full screen (the window manager's full-screen state,
// or a window covering the screen without a window manager) or an ordinary window; frames
// put on it through shared memory where the server offers it; the pointer hidden while
// still; the screen saver and display power saving held off while it is open.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "show/show_frame.h"

// What the window reported.
enum class ShowInput {
    none,
    next,
    previous,
    pause,
    captions,
    date,
    info,
    fullscreen,
    quit,
    resized, // the window has a new size: everything must be prepared again
    profile, // the display's colour profile changed: everything must be prepared again
    exposed, // the frame must be put again
};

struct ShowDisplayImpl;

class ShowDisplay {
public:
    ShowDisplay();
    ~ShowDisplay();
    ShowDisplay(const ShowDisplay &) = delete;
    ShowDisplay &operator=(const ShowDisplay &) = delete;

    // Opens the display and the window: full screen unless `window_w` x `window_h` is given.
    // 0 done; otherwise a message is on standard error (no DISPLAY, no server).
    int open(int window_w, int window_h);
    // The connection's descriptor, for poll.
    int fd() const;
    // The window's size and pixel format now.
    const ShowScreen &screen() const;
    // Reads every event waiting; the inputs they give, in order.
    void events(std::vector<ShowInput> *inputs);
    // Puts a whole frame (of screen().frame_bytes()) on the window and waits until the server
    // has drawn it.
    void put(const unsigned char *frame);
    // Makes the first put of a new image cost no more than any other: its memory is touched and
    // the server reads it once, as a black screenful (the window's own colour before anything
    // is drawn). Nothing when the image was already put, or is no shared-memory image. For the
    // time the first picture is being prepared.
    void warm_image();
    // Puts a blend of two frames (t of 256 of `b`).
    void put_blend(const unsigned char *a, const unsigned char *b, int t);
    // Switches between full screen and a window.
    void toggle_fullscreen();
    // Called now and then: hides the pointer 2 s after it last moved; keeps the screen saver off.
    void tick(int64_t now_ms);
    // Milliseconds until tick() has something to do (-1: nothing).
    int64_t next_tick(int64_t now_ms) const;
    // Darkens the screen (black, and the display switched off through DPMS where the server
    // has it) or lights it again; darkening again draws the black again (after an exposure).
    void set_dark(bool dark);
    // The display's colour profile (platform/x11_profile.h), of the monitor the window is on
    // now, empty when it publishes none. Its changes, and a move to another monitor, come as
    // ShowInput::profile.
    std::string profile();
    // Gives the screen saver and power saving back and closes the window (also done on destruction).
    void close();

private:
    std::unique_ptr<ShowDisplayImpl> d_;
};

// Milliseconds of the monotonic clock.
int64_t show_now_ms();

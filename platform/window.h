// The top-level window that the edit window draws into, behind one small interface with
// two implementations: a real X11 window (x11_window.cpp) and an in-memory window for tests
// (tests/support/mem_window.h). The edit window only ever talks to this interface.
//
// What the Windows program asks of its window maps onto it like this:
//   message loop (GetMessage)   -> next_event: a paint, a typed character, a timer tick, or
//                                  "destroyed" once the close button has ended the window
//   WM_PAINT / WM_CHAR / WM_TIMER -> WIN_EVENT_PAINT / WIN_EVENT_CHAR / WIN_EVENT_TIMER
//   WM_DESTROY (close button)   -> WIN_EVENT_DESTROYED; the window is gone afterwards
//   GetCursorPos + ScreenToClient + GetKeyState(VK_LBUTTON) -> pointer
//   SetDIBitsToDevice           -> draw_bgr_rows / draw_index_rows, then update
//   R2_XORPEN lines             -> xor_line
//   SetWindowPos (size only)    -> set_outer_size (outer size = client + frame allowance)
//   GetWindowPlacement          -> position
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "platform/own_window.h"

// Frame metrics the window's outer size is computed with: the frame width (SM_CXFRAME) and
// the caption-button height (SM_CYSIZE). The outer size handed to set_outer_size is the client
// size plus 2 x frame across and frame + caption + 1 + frame down; the window layer takes the
// same allowance off again, so the client area is exactly the size of the picture drawn.
inline constexpr int SM_CXFRAME = 4;
inline constexpr int SM_CYSIZE = 18;

enum : int {
    WIN_EVENT_PAINT = 1,     // (part of) the client area must be drawn again
    WIN_EVENT_CHAR = 2,      // a typed character: `ch` (Enter 13, Backspace 8, Esc 27)
    WIN_EVENT_TIMER = 3,     // the 30 ms timer
    WIN_EVENT_DESTROYED = 4, // the window was closed by its close button and no longer exists
    WIN_EVENT_LOST = 5,      // the connection to the display is lost: the window is gone with it,
                             // and nothing more comes (no message has been printed)
    WIN_EVENT_MONITOR = 6,   // the window moved to another monitor: display_profile() may differ
};

struct WINEVENT {
    int type;
    int ch;
};


// Every window made counts as one of this process's own windows (win_has_own_window) from its
// construction until destroy() or its destruction, whichever comes first.
class WinWindow {
public:
    virtual ~WinWindow();
    WinWindow(const WinWindow &) = delete;
    WinWindow &operator=(const WinWindow &) = delete;

    // The title bar text (UTF-8).
    virtual void set_title(const char *title) = 0;
    // A text property of the window named `name` set to `value` (UTF-8), for other programs
    // to read (an X11 property; nothing the user sees): what the window shows now, say.
    virtual void set_text_property(const char *name, const char *value) = 0;
    // Sizes the window without moving it: outer width and height as the frame metrics above
    // count them. The client area becomes (w - 2 x SM_CXFRAME) x (h - SM_CXFRAME - SM_CYSIZE
    // - 1 - SM_CXFRAME). A change of size asks for a repaint of the whole client area.
    virtual void set_outer_size(int w, int h) = 0;
    // Shows the window (maps it) and lets it paint.
    virtual void show() = 0;
    // The client area's size now.
    virtual void client_size(int *w, int *h) const = 0;

    // Starts / stops the periodic timer. start_timer: 1 started, 0 not.
    virtual int start_timer(int milliseconds) = 0;
    virtual void stop_timer() = 0;
    // Waits for the next event of this window. 1 with *ev filled; 0 when the window no longer
    // exists (after WIN_EVENT_DESTROYED or WIN_EVENT_LOST was delivered, nothing else comes).
    virtual int next_event(WINEVENT *ev) = 0;

    // The pointer in client coordinates (also outside the client area, negative included) and
    // whether the left button is down. 1 when known, 0 when not.
    virtual int pointer(int *x, int *y, int *left_down) = 0;
    // Where the window is: the left and top of its client area on the screen. 1 when known.
    virtual int position(int *x, int *y) = 0;

    // 1 when the window can be drawn on now (a device context can be had), 0 when not.
    virtual int can_draw() const = 0;
    // Draws `count` rows of `width` pixels, row r at client position (x, y + r), from 24-bit
    // B, G, R pixels; row r starts at rows + r * stride (stride may be negative, so a
    // bottom-up bitmap passes its last row first). Pixels outside the client area are dropped.
    virtual void draw_bgr_rows(int x, int y, int width, int count, const unsigned char *rows, int64_t stride) = 0;
    // The same for 8-bit pixels that index `palette` (256 entries of B, G, R, reserved).
    virtual void draw_index_rows(int x, int y, int width, int count, const unsigned char *rows, int64_t stride,
                                 const unsigned char palette[256][4]) = 0;
    // Inverts the pixels of the line from (x1, y1) to (x2, y2) with white (a one-pixel solid
    // pen in R2_XORPEN: drawing it twice leaves the picture as it was). The end point itself
    // is not drawn, as with GDI's LineTo. Only horizontal and vertical lines are asked for.
    virtual void xor_line(int x1, int y1, int x2, int y2) = 0;
    // Makes what was drawn visible now (UpdateWindow / flushing the connection).
    virtual void update() = 0;
    // As update(), and waits until the display has carried out everything asked of it.
    virtual void sync() { update(); }
    // Closes the window (DestroyWindow); nothing of it is used afterwards.
    virtual void destroy() = 0;
    // The colour profile of the display the window is on (platform/x11_profile.h): of the
    // monitor its client area is on, at its place and size now; empty when the display
    // publishes none (pictures are then shown as sRGB).
    virtual std::string display_profile() const { return {}; }

protected:
    WinWindow();
    // Called by destroy(): the window no longer counts as open.
    void forget();

private:
    bool counted_ = false;
};

// Makes the windows that win_create_window hands out. The default one makes X11 windows on
// the display named by DISPLAY.
using WinWindowFactory = std::unique_ptr<WinWindow> (*)(const char *class_and_title, int x, int y);

// A new top-level window, not shown yet, with `class_and_title` as its class and title, its
// client area's left at `x` (the system's choice when negative) and top at `y` (0 when
// negative); null when no window can be made (no display, a server that refuses).
std::unique_ptr<WinWindow> win_create_window(const char *class_and_title, int x, int y);
// Replaces the factory (null: back to X11); returns the one in force before.
WinWindowFactory win_set_window_factory(WinWindowFactory factory);
// The X11 factory itself.
std::unique_ptr<WinWindow> win_create_x11_window(const char *class_and_title, int x, int y);

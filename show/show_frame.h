// What kadrex-show puts on the screen: the prepared pictures (each fitted into its box) and
// the screen composed from them, with captions, the date, the information line and the pause
// mark, in the display's own pixel format.
#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bmp/bmp.h"
#include "picinfo/picinfo.h"
#include "platform/x11_pixels.h"

// A BMPIMAGE that frees its pixels.
using ShowBitmap = BmpRecord;

// One picture prepared for the screen.
struct ShowSlot {
    PICINFO pic{};          // its record, edits as read
    ShowBitmap fitted;      // edits applied up to the turn, fitted into the box
    int box_x = 0, box_y = 0, box_w = 0, box_h = 0; // its share of the screen
    int position = 0;       // its place in the round's order
    // With --fill blur: its box's background, small (made once from `fitted`, enlarged as composed).
    std::vector<unsigned char> blur; // RGB, blur_w x blur_h
    int blur_w = 0, blur_h = 0;
};

// What the screen shows besides the pictures.
struct ShowFlags {
    bool captions = true;
    bool date = false;
    bool info = false;
    bool paused = false;
    bool operator==(const ShowFlags &) const = default;
};

// The screen's size and pixel format.
struct ShowScreen {
    int width = 0, height = 0;
    X11PIXFMT fmt{};
    int bytes_per_line() const { return width * fmt.bytes_per_pixel; }
    size_t frame_bytes() const { return static_cast<size_t>(bytes_per_line()) * static_cast<size_t>(height); }
};

// Settings of the composition that don't change during a show.
struct ShowLook {
    unsigned background = 0;   // 0xRRGGBB
    double caption_size = -1;  // below 0: a thirtieth of the screen height
    bool fill_blur = false;    // the space around a picture a blurred, darkened copy of it
};

// One screenful: one picture, or two side by side, composed into `frame`.
struct ShowItem {
    std::vector<std::unique_ptr<ShowSlot>> slots;
    std::vector<unsigned char> frame; // screen pixels in the display's format
    ShowFlags flags;                  // what `frame` was composed with
    std::string info;                 // the information line's text (set by the show)
    int first = 0, last = 0;          // the positions it covers in the order
};

// The lock every caption drawing takes: the typeface is one cache for the whole process.
std::mutex &show_caption_lock();

// The caption size in pixels on this screen.
double show_caption_pixels(const ShowLook &look, int screen_height);

// Composes the item's screen into item->frame with these flags.
void show_compose(ShowItem *item, const ShowScreen &screen, const ShowLook &look, const ShowFlags &flags);

// A screen with only a message in the middle ("No pictures to show").
void show_compose_message(std::vector<unsigned char> *frame, const ShowScreen &screen, const ShowLook &look,
                          const char *message);

// The date line of a picture: "7-09-2011 2:05pm".
std::string show_date_text(const PICINFO &pic);
// The edits a record applies, for the information line: "crop 800x600+10+20, turn 90", or "no edits".
std::string show_edits_text(const PICINFO &pic);

// Blends two frames: out = a + (b - a) * t / 256 for every byte (t 0 to 256).
void show_blend(unsigned char *out, const unsigned char *a, const unsigned char *b, size_t bytes, int t);

// What kadrex-show puts on the screen: the prepared pictures (each fitted into its box) and
// the screen composed from them, with captions, the date, the information line and the pause
// mark, in the display's own pixel format.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bmp/bmp.h"
#include "picinfo/picinfo.h"
#include "platform/x11_pixels.h"

// A BMPIMAGE that frees its pixels.
using ShowBitmap = BmpRecord;

// The allocator of screenfuls: a vector growing with it leaves its new bytes as they come
// instead of writing zeroes first, for buffers that are written whole at once.
template <class T> struct ShowUnfilledAllocator : std::allocator<T> {
    using value_type = T;
    ShowUnfilledAllocator() = default;
    template <class U> ShowUnfilledAllocator(const ShowUnfilledAllocator<U> &) noexcept {}
    template <class U> void construct(U *p) noexcept { ::new (static_cast<void *>(p)) U; }
    template <class U, class... Args> void construct(U *p, Args &&...args)
    {
        ::new (static_cast<void *>(p)) U(std::forward<Args>(args)...);
    }
};
template <class T, class U> bool operator==(const ShowUnfilledAllocator<T> &, const ShowUnfilledAllocator<U> &) { return true; }

// The bytes of a screenful.
using ShowFrameBytes = std::vector<unsigned char, ShowUnfilledAllocator<unsigned char>>;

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
    double caption_size = -1;  // the captions' size; below 0: by the picture as shown, as the
                               // export sizes it (picinfo_caption_size)
    bool fill_blur = false;    // the space around a picture a blurred, darkened copy of it
};

// What the information line tells of one picture, in the order shown.
struct ShowInfo {
    std::string name;     // the file name
    std::string position; // "3 of 20"
    std::string date;     // show_date_text
    std::string edits;    // show_edits_text: parts separated by ", "
};

// One screenful: one picture, or two side by side, composed into `frame`.
struct ShowItem {
    std::vector<std::unique_ptr<ShowSlot>> slots;
    ShowFrameBytes frame;             // screen pixels in the display's format
    ShowFlags flags;                  // what `frame` was composed with
    std::vector<ShowInfo> info;       // the information line's parts, one a picture (set by the show)
    int first = 0, last = 0;          // the positions it covers in the order
};


// The size in pixels the screen's own lines (date, information, pause mark) are drawn at:
// four fifths of a thirtieth of the screen's shorter side (a portrait screen is as narrow as
// a landscape one is low), or of the captions' size when one is asked for (and is not 0).
double show_label_pixels(const ShowLook &look, int screen_width, int screen_height);

// Composes the item's screen into item->frame with these flags.
void show_compose(ShowItem *item, const ShowScreen &screen, const ShowLook &look, const ShowFlags &flags);

// The information lines laid out for text of `size` pixels in bands at most `width` pixels
// wide, into `lines`: for each picture its name, position, date (when not empty) and edits, as
// many to a line as fit, on at most SHOW_INFO_MAX_LINES lines. A name too long for a line is
// shortened in its middle ("IMG_2011...0042.jpg"); when the parts need more lines, the date is
// left out first, then the edits from the last ("crop 800x600+10+20, ..."), then the position.
// How many parts and edits were left out (0: everything is told).
inline constexpr int SHOW_INFO_MAX_LINES = 3;
int show_info_lines(const std::vector<ShowInfo> &info, double size, int width, std::vector<std::string> *lines);

// A screen with only a message in the middle ("No pictures to show").
void show_compose_message(ShowFrameBytes *frame, const ShowScreen &screen, const ShowLook &look,
                          const char *message);

// The date line of a picture: "7-09-2011 2:05pm".
std::string show_date_text(const PICINFO &pic);
// The edits a record applies, for the information line: "crop 800x600+10+20, turn 90", or "no edits".
std::string show_edits_text(const PICINFO &pic);

// Blends two frames: out = a + (b - a) * t / 256 for every byte (t 0 to 256).
void show_blend(unsigned char *out, const unsigned char *a, const unsigned char *b, size_t bytes, int t);

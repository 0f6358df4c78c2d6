#include "show/show_frame.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "bmp/bmp_caption.h"
#include "picinfo/edit_values.h"
#include "picinfo/picinfo_bmp.h"
#include "text/datetext.h"

std::mutex &show_caption_lock()
{
    static std::mutex lock;
    return lock;
}

double show_caption_pixels(const ShowLook &look, int screen_height)
{
    if (look.caption_size >= 0) return look.caption_size;
    return std::max(10.0, screen_height / 30.0);
}

namespace {

enum class Place { top_left, top_right, top_centre, middle };

// A 24-bit top-down RGB picture of the whole screen, filled with the background.
struct Canvas {
    int width, height;
    std::vector<unsigned char> rgb;
    Canvas(int w, int h, unsigned background) : width(w), height(h), rgb(static_cast<size_t>(w) * static_cast<size_t>(h) * 3)
    {
        const unsigned char c[3] = {static_cast<unsigned char>(background >> 16), static_cast<unsigned char>(background >> 8),
                                    static_cast<unsigned char>(background)};
        if (c[0] == c[1] && c[1] == c[2]) {
            std::memset(rgb.data(), c[0], rgb.size());
        } else {
            for (size_t i = 0; i < rgb.size(); i += 3) std::memcpy(&rgb[i], c, 3);
        }
    }
    unsigned char *at(int x, int y) { return &rgb[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3]; }
};

// Copies a 24-bit top-down picture onto the canvas at (x, y), clipped.
void paste(Canvas &c, const BMPIMAGE &b, int x, int y)
{
    if (!b.data || b.bpp != 24) return;
    const int x0 = std::max(0, x), x1 = std::min(c.width, x + b.width);
    if (x1 <= x0) return;
    for (int row = 0; row < b.height; ++row) {
        const int cy = y + row;
        if (cy < 0 || cy >= c.height) continue;
        const unsigned char *src = b.data + static_cast<size_t>(row) * static_cast<size_t>(bmp_bytewidth(&b)) +
                                   static_cast<size_t>(x0 - x) * 3;
        std::memcpy(c.at(x0, cy), src, static_cast<size_t>(x1 - x0) * 3);
    }
}

// Draws a line of text in the caption's look (white on a translucent band) with its band
// placed at `place` on the canvas.
void label(Canvas &c, const std::string &text, double size, Place place)
{
    if (text.empty() || c.width < 4 || c.height < 4) return;
    ShowBitmap strip;
    BMPIMAGE &s = strip.bmp;
    bmp_set_picture(&s, c.width, std::min(c.height, static_cast<int>(size * 4) + 8), false);
    if (!bmp_alloc(&s)) return;
    std::lock_guard<std::mutex> hold(show_caption_lock());
    BMPCAPTIONBOX box{};
    if (bmp_caption_measure(&s, text.c_str(), size, PICINFO_CAPTION_TYPEFACE, BMP_CAPTION_BOTTOM_CENTRE, &box) !=
            BMP_CAPTION_OK ||
        box.width <= 0 || box.height <= 0)
        return;
    const int margin = static_cast<int>(size / 2);
    int want_x = 0, want_y = margin;
    switch (place) {
    case Place::top_left: want_x = margin; break;
    case Place::top_right: want_x = c.width - margin - box.width; break;
    case Place::top_centre: want_x = (c.width - box.width) / 2; break;
    case Place::middle:
        want_x = (c.width - box.width) / 2;
        want_y = (c.height - box.height) / 2;
        break;
    }
    want_x = std::clamp(want_x, 0, std::max(0, c.width - box.width));
    want_y = std::clamp(want_y, 0, std::max(0, c.height - box.height));
    // The strip stands on the canvas so that its box lands where wanted.
    const int ox = want_x - box.x, oy = want_y - box.y;
    const int bw = bmp_bytewidth(&s);
    for (int y = 0; y < s.height; ++y) {
        unsigned char *row = s.data + static_cast<size_t>(y) * static_cast<size_t>(bw);
        const int cy = oy + y;
        for (int x = 0; x < s.width; ++x) {
            const int cx = ox + x;
            unsigned char *p = row + static_cast<size_t>(x) * 3;
            if (cy >= 0 && cy < c.height && cx >= 0 && cx < c.width) std::memcpy(p, c.at(cx, cy), 3);
            else p[0] = p[1] = p[2] = 0;
        }
    }
    if (bmp_caption_draw(&s, text.c_str(), size, PICINFO_CAPTION_TYPEFACE, BMP_CAPTION_BOTTOM_CENTRE, &box) != BMP_CAPTION_OK)
        return;
    for (int y = box.y; y < box.y + box.height; ++y) {
        const int cy = oy + y;
        if (cy < 0 || cy >= c.height) continue;
        for (int x = box.x; x < box.x + box.width; ++x) {
            const int cx = ox + x;
            if (cx < 0 || cx >= c.width) continue;
            std::memcpy(c.at(cx, cy), s.data + static_cast<size_t>(y) * static_cast<size_t>(bw) + static_cast<size_t>(x) * 3, 3);
        }
    }
}

// The canvas into the display's format.
void to_frame(const Canvas &c, const ShowScreen &screen, std::vector<unsigned char> *frame)
{
    frame->resize(screen.frame_bytes());
    std::vector<unsigned char> bgr(static_cast<size_t>(c.width) * 3);
    for (int y = 0; y < c.height; ++y) {
        const unsigned char *src = &c.rgb[static_cast<size_t>(y) * static_cast<size_t>(c.width) * 3];
        std::memcpy(bgr.data(), src, bgr.size());
        bmp_swap_red_blue(bgr.data(), c.width);
        x11px_put_bgr(&screen.fmt, frame->data() + static_cast<size_t>(y) * static_cast<size_t>(screen.bytes_per_line()),
                      bgr.data(), c.width);
    }
}

} // namespace

std::string show_date_text(const PICINFO &pic)
{
    const struct tm &d = pic.date;
    const Clock12 clock = clock12_from_hour(d.tm_hour);
    char text[64];
    std::snprintf(text, sizeof text, "%d-%02d-%d %d:%02d%s", d.tm_mon + 1, d.tm_mday, d.tm_year + 1900, clock.hour,
                  d.tm_min, clock.half);
    return text;
}

std::string show_edits_text(const PICINFO &pic)
{
    const std::string s = picinfo_edits_shown(pic);
    return s.empty() ? "no edits" : s;
}

void show_compose(ShowItem *item, const ShowScreen &screen, const ShowLook &look, const ShowFlags &flags)
{
    Canvas c(screen.width, screen.height, look.background);
    const double size = show_caption_pixels(look, screen.height);
    for (const auto &slot : item->slots) {
        const BMPIMAGE &f = slot->fitted.bmp;
        const int x = slot->box_x + (slot->box_w - f.width) / 2;
        const int y = slot->box_y + (slot->box_h - f.height) / 2;
        if (flags.captions && size > 0.5 && slot->pic.caption[0] != '\0') {
            // The caption is drawn into the picture, as the export draws it, at the screen's size.
            ShowBitmap captioned;
            bmp_set_type(&captioned.bmp, BMP_TYPE_TOPDOWN);
            if (bmp_copy(&captioned.bmp, &f)) {
                {
                    std::lock_guard<std::mutex> hold(show_caption_lock());
                    bmp_caption_draw(&captioned.bmp, slot->pic.caption, size, PICINFO_CAPTION_TYPEFACE,
                                     BMP_CAPTION_BOTTOM_CENTRE, nullptr);
                }
                paste(c, captioned.bmp, x, y);
                continue;
            }
        }
        paste(c, f, x, y);
    }
    const double small = std::max(10.0, size * 0.8);
    if (flags.date && !item->slots.empty()) {
        std::string d = show_date_text(item->slots[0]->pic);
        if (item->slots.size() > 1) d += "  |  " + show_date_text(item->slots[1]->pic);
        label(c, d, small, Place::top_right);
    }
    if (flags.info && !item->info.empty()) label(c, item->info, small, Place::top_left);
    if (flags.paused) label(c, "Paused", small, Place::top_centre);
    to_frame(c, screen, &item->frame);
    item->flags = flags;
}

void show_compose_message(std::vector<unsigned char> *frame, const ShowScreen &screen, const ShowLook &look,
                          const char *message)
{
    Canvas c(screen.width, screen.height, look.background);
    label(c, message, std::max(12.0, screen.height / 20.0), Place::middle);
    to_frame(c, screen, frame);
}

void show_blend(unsigned char *out, const unsigned char *a, const unsigned char *b, size_t bytes, int t)
{
    const unsigned wb = static_cast<unsigned>(std::clamp(t, 0, 256)), wa = 256 - wb;
    for (size_t i = 0; i < bytes; ++i) out[i] = static_cast<unsigned char>((a[i] * wa + b[i] * wb + 128) >> 8);
}

#include "show/show_frame.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

#include "bmp/bmp_caption.h"
#include "picinfo/edit_values.h"
#include "picinfo/picinfo_bmp.h"
#include "text/datetext.h"


double show_label_pixels(const ShowLook &look, int screen_width, int screen_height)
{
    // Captions turned off (a size of 0) leave the size of these lines as it was.
    if (look.caption_size > 0) return look.caption_size * 0.8;
    return std::max(10.0, std::min(screen_width, screen_height) / 30.0 * 0.8);
}

namespace {

enum class Place { top_left, top_right, top_centre, middle };

// Runs fn(first, end) over bands of `rows` rows on up to four threads: a screenful's bytes,
// fresh pages each, are written several times faster so.
template <class Fn> void in_bands(int rows, Fn fn)
{
    constexpr int MOST = 4, LEAST_ROWS = 64;
    const int bands = std::clamp(std::min(static_cast<int>(std::thread::hardware_concurrency()), rows / LEAST_ROWS), 1, MOST);
    std::thread others[MOST];
    for (int b = 1; b < bands; ++b) others[b] = std::thread(fn, rows * b / bands, rows * (b + 1) / bands);
    fn(0, rows / bands);
    for (int b = 1; b < bands; ++b) others[b].join();
}

// A 24-bit top-down RGB picture of the whole screen, filled with the background.
struct Canvas {
    int width, height;
    ShowFrameBytes rgb; // filled as it is made
    Canvas(int w, int h, unsigned background) : width(w), height(h)
    {
        const unsigned char c[3] = {static_cast<unsigned char>(background >> 16), static_cast<unsigned char>(background >> 8),
                                    static_cast<unsigned char>(background)};
        const size_t row = static_cast<size_t>(w) * 3;
        rgb.resize(row * static_cast<size_t>(h));
        in_bands(h, [&](int from, int to) {
            unsigned char *p = rgb.data() + row * static_cast<size_t>(from), *end = rgb.data() + row * static_cast<size_t>(to);
            if (c[0] == c[1] && c[1] == c[2]) std::memset(p, c[0], static_cast<size_t>(end - p));
            else
                for (; p < end; p += 3) std::memcpy(p, c, 3);
        });
    }
    unsigned char *at(int x, int y) { return &rgb[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3]; }
};

// Copies a 24-bit top-down picture onto the canvas at (x, y), clipped.
void paste(Canvas &c, const BMPIMAGE &b, int x, int y)
{
    if (!b.data || b.bpp != 24) return;
    // A picture 60 wide at x = -10 on a canvas 100 wide gives x0 = 0 and x1 = 50: the first 10
    // source pixels are skipped and 50 are copied.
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

// The blurred background of a slot's box: the picture scaled to cover the box, averaged down to
// a sixteenth of the box's size, blurred (three box passes each way) and darkened to half. Made
// from the fitted picture, so it costs no second reading, and kept in the slot.
constexpr int BLUR_STEP = 16;
constexpr int BLUR_PASSES = 3;
constexpr int BLUR_RADIUS = 2;

// The byte offset of pixel (x, y) of an RGB picture `w` wide.
size_t rgb_at(int x, int y, int w)
{
    return (static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 3;
}

void box_pass(std::vector<unsigned char> &img, int w, int h, bool across)
{
    std::vector<unsigned char> out(img.size());
    const int n = across ? w : h, lines = across ? h : w;
    for (int line = 0; line < lines; ++line)
        for (int i = 0; i < n; ++i) {
            unsigned sum[3] = {0, 0, 0};
            for (int k = -BLUR_RADIUS; k <= BLUR_RADIUS; ++k) {
                const int j = std::clamp(i + k, 0, n - 1);
                const size_t at = across ? rgb_at(j, line, w) : rgb_at(line, j, w);
                for (size_t c = 0; c < 3; ++c) sum[c] += img[at + c];
            }
            const size_t to = across ? rgb_at(i, line, w) : rgb_at(line, i, w);
            for (size_t c = 0; c < 3; ++c) out[to + c] = static_cast<unsigned char>(sum[c] / (2 * BLUR_RADIUS + 1));
        }
    img.swap(out);
}

void make_blur(ShowSlot &slot)
{
    const BMPIMAGE &f = slot.fitted.bmp;
    slot.blur.clear();
    if (!f.data || f.bpp != 24 || f.width < 1 || f.height < 1 || slot.box_w < 1 || slot.box_h < 1) return;
    const int w = std::max(1, slot.box_w / BLUR_STEP), h = std::max(1, slot.box_h / BLUR_STEP);
    // The box's small pixel (x, y) covers the picture's rectangle u0..u1, v0..v1 once the
    // picture is scaled to cover the box, centred.
    const double s = std::max(static_cast<double>(slot.box_w) / f.width, static_cast<double>(slot.box_h) / f.height);
    const double ux = slot.box_w / s / w, uy = slot.box_h / s / h;
    const double ox = (f.width - slot.box_w / s) / 2, oy = (f.height - slot.box_h / s) / 2;
    const size_t bw = static_cast<size_t>(bmp_bytewidth(&f));
    slot.blur.assign(rgb_at(0, h, w), 0);
    for (int y = 0; y < h; ++y) {
        const int v0 = std::clamp(static_cast<int>(oy + y * uy), 0, f.height - 1);
        const int v1 = std::clamp(static_cast<int>(oy + (y + 1) * uy), v0 + 1, f.height);
        for (int x = 0; x < w; ++x) {
            const int u0 = std::clamp(static_cast<int>(ox + x * ux), 0, f.width - 1);
            const int u1 = std::clamp(static_cast<int>(ox + (x + 1) * ux), u0 + 1, f.width);
            uint64_t sum[3] = {0, 0, 0};
            for (int v = v0; v < v1; ++v) {
                const unsigned char *p = f.data + static_cast<size_t>(v) * bw + static_cast<size_t>(u0) * 3;
                for (int u = u0; u < u1; ++u, p += 3)
                    for (size_t c = 0; c < 3; ++c) sum[c] += p[c];
            }
            const uint64_t n = static_cast<uint64_t>(v1 - v0) * static_cast<uint64_t>(u1 - u0);
            for (size_t c = 0; c < 3; ++c) slot.blur[rgb_at(x, y, w) + c] = static_cast<unsigned char>(sum[c] / n);
        }
    }
    for (int i = 0; i < BLUR_PASSES; ++i) {
        box_pass(slot.blur, w, h, true);
        box_pass(slot.blur, w, h, false);
    }
    for (auto &b : slot.blur) b = static_cast<unsigned char>(b / 2);
    slot.blur_w = w;
    slot.blur_h = h;
}

// The slot's blurred background enlarged (bilinear) into its box on the canvas.
void paint_blur(Canvas &c, ShowSlot &slot)
{
    if (slot.blur.empty()) make_blur(slot);
    if (slot.blur.empty()) return;
    const int w = slot.blur_w, h = slot.blur_h;
    const int x0 = std::max(0, slot.box_x), x1 = std::min(c.width, slot.box_x + slot.box_w);
    const int y0 = std::max(0, slot.box_y), y1 = std::min(c.height, slot.box_y + slot.box_h);
    // Per column: the two small pixels it lies between and the weight of the second (of 256).
    std::vector<int> cx(static_cast<size_t>(std::max(0, x1 - x0))), cw(cx.size());
    for (int x = x0; x < x1; ++x) {
        const double u = std::clamp((x - slot.box_x + 0.5) * w / slot.box_w - 0.5, 0.0, w - 1.0);
        cx[static_cast<size_t>(x - x0)] = std::min(static_cast<int>(u), w - 1);
        cw[static_cast<size_t>(x - x0)] = static_cast<int>((u - static_cast<int>(u)) * 256);
    }
    for (int y = y0; y < y1; ++y) {
        const double v = std::clamp((y - slot.box_y + 0.5) * h / slot.box_h - 0.5, 0.0, h - 1.0);
        const int r0 = std::min(static_cast<int>(v), h - 1), r1 = std::min(r0 + 1, h - 1);
        const int wy = static_cast<int>((v - r0) * 256);
        const unsigned char *a = &slot.blur[rgb_at(0, r0, w)], *b = &slot.blur[rgb_at(0, r1, w)];
        unsigned char *out = c.at(x0, y);
        for (size_t i = 0; i < cx.size(); ++i, out += 3) {
            const size_t p = rgb_at(cx[i], 0, w), q = rgb_at(std::min(cx[i] + 1, w - 1), 0, w);
            const int wx = cw[i];
            for (size_t k = 0; k < 3; ++k) {
                const int top = a[p + k] * (256 - wx) + a[q + k] * wx;
                const int bottom = b[p + k] * (256 - wx) + b[q + k] * wx;
                out[k] = static_cast<unsigned char>((top * (256 - wy) + bottom * wy + 32768) >> 16);
            }
        }
    }
}
// Where a band of text landed on the canvas (empty: nowhere).
struct Band {
    int x = 0, y = 0, width = 0, height = 0;
};

// Draws a line of text in the caption's look (white on a translucent band) with its band
// placed at `place` on the canvas; for the places at the top, the band's top at `top` (below
// 0: a margin below the canvas's top). Its band on the canvas.
Band label(Canvas &c, const std::string &text, double size, Place place, int top = -1)
{
    if (text.empty() || c.width < 4 || c.height < 4) return {};
    ShowBitmap strip;
    BMPIMAGE &s = strip.bmp;
    bmp_set_picture(&s, c.width, std::min(c.height, static_cast<int>(size * 4) + 8), false);
    if (!bmp_alloc(&s)) return {};
    BMPCAPTIONBOX box{};
    if (bmp_caption_measure(&s, text.c_str(), size, PICINFO_CAPTION_TYPEFACE, BMP_CAPTION_BOTTOM_CENTRE, &box) !=
            BMP_CAPTION_OK ||
        box.width <= 0 || box.height <= 0)
        return {};
    const int margin = static_cast<int>(size / 2);
    int want_x = 0, want_y = top >= 0 ? top : margin;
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
        return {};
    for (int y = box.y; y < box.y + box.height; ++y) {
        const int cy = oy + y;
        if (cy < 0 || cy >= c.height) continue;
        for (int x = box.x; x < box.x + box.width; ++x) {
            const int cx = ox + x;
            if (cx < 0 || cx >= c.width) continue;
            std::memcpy(c.at(cx, cy), s.data + static_cast<size_t>(y) * static_cast<size_t>(bw) + static_cast<size_t>(x) * 3, 3);
        }
    }
    return Band{want_x, want_y, box.width, box.height};
}

// The canvas into the display's format.
void to_frame(const Canvas &c, const ShowScreen &screen, ShowFrameBytes *frame)
{
    frame->resize(screen.frame_bytes()); // every byte written below
    in_bands(c.height, [&c, &screen, frame](int from, int to) {
        std::vector<unsigned char> bgr(static_cast<size_t>(c.width) * 3);
        for (int y = from; y < to; ++y) {
            const unsigned char *src = &c.rgb[static_cast<size_t>(y) * static_cast<size_t>(c.width) * 3];
            std::memcpy(bgr.data(), src, bgr.size());
            bmp_swap_red_blue(bgr.data(), c.width);
            x11px_put_bgr(&screen.fmt, frame->data() + static_cast<size_t>(y) * static_cast<size_t>(screen.bytes_per_line()),
                          bgr.data(), c.width);
        }
    });
}

// Tells whether a text fits on one line of a band `width` pixels wide at `size`.
class LineFit {
public:
    LineFit(int width, double size) : size_(size)
    {
        // Tall enough for two lines, so that a text that breaks is told from one that does not.
        bmp_set_picture(&strip_.bmp, std::max(1, width), static_cast<int>(size * 4) + 8, false);
        ok_ = width > 0 && bmp_alloc(&strip_.bmp);
    }
    bool operator()(const std::string &text) const
    {
        BMPCAPTIONBOX box{};
        return ok_ && !text.empty() &&
               bmp_caption_measure(&strip_.bmp, text.c_str(), size_, PICINFO_CAPTION_TYPEFACE, BMP_CAPTION_BOTTOM_CENTRE,
                                   &box) == BMP_CAPTION_OK &&
               box.lines == 1;
    }

private:
    ShowBitmap strip_;
    double size_;
    bool ok_ = false;
};

constexpr char ELLIPSIS[] = "...";

// The longest form of `text` that fits, shortened in its middle ("IMG_20...0042.jpg"): cut
// between characters (a UTF-8 sequence stays whole). Empty when not even the ellipsis fits.
std::string shorten(const std::string &text, const LineFit &fits)
{
    if (fits(text)) return text;
    std::vector<size_t> starts; // where each character begins
    for (size_t i = 0; i < text.size(); ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
    const size_t n = starts.size();
    const auto form = [&](size_t keep) {
        const size_t head = (keep + 1) / 2, tail = keep / 2;
        std::string s = text.substr(0, head < n ? starts[head] : text.size());
        s += ELLIPSIS;
        if (tail > 0) s += text.substr(starts[n - tail]);
        return s;
    };
    if (n == 0 || !fits(form(0))) return {};
    size_t lo = 0, hi = n - 1; // the most characters kept that still fit
    while (lo < hi) {
        const size_t mid = (lo + hi + 1) / 2;
        if (fits(form(mid))) lo = mid;
        else hi = mid - 1;
    }
    return form(lo);
}

// A part of the information line; `comma`: it follows the one before as the next edit.
struct Piece {
    std::string text;
    bool comma;
};

// The pieces as many to a line as fit; one that fits no line alone is shortened.
std::vector<std::string> fill_lines(const std::vector<Piece> &pieces, const LineFit &fits)
{
    std::vector<std::string> lines;
    std::string line;
    for (const Piece &p : pieces) {
        if (!line.empty()) {
            const std::string joined = line + (p.comma ? ", " : "   ") + p.text;
            if (fits(joined)) {
                line = joined;
                continue;
            }
            if (p.comma && fits(line + ",")) line += ","; // the edits go on on the next line
            lines.push_back(line);
        }
        line = shorten(p.text, fits);
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

// One picture's lines: its parts, fewer of them while they need more than the lines allowed;
// `left_out` counts the parts (and edits) left out.
std::vector<std::string> picture_lines(const ShowInfo &info, const LineFit &fits, int *left_out)
{
    std::vector<std::string> edits;
    for (size_t from = 0; from <= info.edits.size();) {
        size_t to = info.edits.find(", ", from);
        if (to == std::string::npos) to = info.edits.size();
        if (to > from) edits.push_back(info.edits.substr(from, to - from));
        from = to + 2;
    }
    bool with_date = !info.date.empty(), with_position = !info.position.empty();
    size_t kept = edits.size();
    for (int dropped = 0;; ++dropped) {
        std::vector<Piece> pieces{{info.name, false}};
        if (with_position) pieces.push_back({info.position, false});
        if (with_date) pieces.push_back({info.date, false});
        for (size_t k = 0; k < kept; ++k) pieces.push_back({edits[k], k > 0});
        if (kept < edits.size()) pieces.push_back({ELLIPSIS, kept > 0}); // more edits than shown
        std::vector<std::string> lines = fill_lines(pieces, fits);
        if (lines.size() <= static_cast<size_t>(SHOW_INFO_MAX_LINES)) {
            *left_out += dropped;
            return lines;
        }
        if (with_date) {
            with_date = false;
        } else if (kept > 0) {
            --kept;
        } else if (with_position) {
            with_position = false;
        } else {
            lines.resize(static_cast<size_t>(SHOW_INFO_MAX_LINES));
            *left_out += dropped;
            return lines;
        }
    }
}

} // namespace

int show_info_lines(const std::vector<ShowInfo> &info, double size, int width, std::vector<std::string> *lines)
{
    lines->clear();
    int left_out = 0;
    if (width <= 0) {
        for (const ShowInfo &i : info) left_out += 4 + static_cast<int>(std::count(i.edits.begin(), i.edits.end(), ','));
        return left_out;
    }
    const LineFit fits(width, size);
    for (const ShowInfo &i : info)
        for (std::string &line : picture_lines(i, fits, &left_out)) lines->push_back(std::move(line));
    return left_out;
}

std::string show_date_text(const PICINFO &pic)
{
    const struct tm &d = pic.date;
    const Clock12 clock = clock12_from_hour(d.tm_hour);
    char text[64];
    // tm counts months from 0 and years from 1900: tm_mon 6, tm_mday 4, tm_year 99 starts the text
    // with 7-04-1999.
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
    if (look.fill_blur)
        for (const auto &slot : item->slots) paint_blur(c, *slot);
    for (const auto &slot : item->slots) {
        const BMPIMAGE &f = slot->fitted.bmp;
        const int x = slot->box_x + (slot->box_w - f.width) / 2;
        const int y = slot->box_y + (slot->box_h - f.height) / 2;
        // The caption is drawn into the picture as the export draws it: unless a size is asked
        // for, sized by the picture as shown (on a portrait screen a landscape picture is far
        // lower than the screen, and a size from the screen would leave lines out).
        const double caption = look.caption_size >= 0 ? look.caption_size : picinfo_caption_size(f.height);
        if (flags.captions && caption > 0.5 && slot->pic.caption[0] != '\0') {
            ShowBitmap captioned;
            bmp_set_type(&captioned.bmp, BMP_TYPE_TOPDOWN);
            if (bmp_copy(&captioned.bmp, &f)) {
                bmp_caption_draw(&captioned.bmp, slot->pic.caption, caption, PICINFO_CAPTION_TYPEFACE,
                                 BMP_CAPTION_BOTTOM_CENTRE, nullptr);
                paste(c, captioned.bmp, x, y);
                continue;
            }
        }
        paste(c, f, x, y);
    }
    const double small = std::max(10.0, show_label_pixels(look, screen.width, screen.height));
    Band date;
    if (flags.date && !item->slots.empty()) {
        std::string d = show_date_text(item->slots[0]->pic);
        if (item->slots.size() > 1) d += "  |  " + show_date_text(item->slots[1]->pic);
        date = label(c, d, small, Place::top_right);
    }
    if (flags.info && !item->info.empty()) {
        // Left of the date, a margin apart; below it when more can be told there. With the date
        // on the screen the information leaves it out.
        std::vector<ShowInfo> info = item->info;
        if (date.width > 0)
            for (ShowInfo &i : info) i.date.clear();
        const int margin = static_cast<int>(small / 2);
        int top = margin;
        std::vector<std::string> lines;
        const int left_out = show_info_lines(info, small, (date.width > 0 ? date.x : c.width - margin) - 2 * margin, &lines);
        if (date.width > 0 && left_out > 0) {
            std::vector<std::string> below;
            if (show_info_lines(info, small, c.width - 2 * margin, &below) < left_out) {
                lines = std::move(below);
                top = date.y + date.height + margin;
            }
        }
        for (const std::string &line : lines) {
            const Band b = label(c, line, small, Place::top_left, top);
            if (b.height <= 0) break;
            top = b.y + b.height;
        }
    }
    if (flags.paused) label(c, "Paused", small, Place::top_centre);
    to_frame(c, screen, &item->frame);
    item->flags = flags;
}

void show_compose_message(ShowFrameBytes *frame, const ShowScreen &screen, const ShowLook &look,
                          const char *message)
{
    Canvas c(screen.width, screen.height, look.background);
    label(c, message, std::max(12.0, screen.height / 20.0), Place::middle);
    to_frame(c, screen, frame);
}

void show_blend(unsigned char *out, const unsigned char *a, const unsigned char *b, size_t bytes, int t)
{
    // In 16 bits (255 * 256 + 128 fits), so the compiler blends many bytes per instruction.
    const auto wb = static_cast<uint16_t>(std::clamp(t, 0, 256)), wa = static_cast<uint16_t>(256 - wb);
    for (size_t i = 0; i < bytes; ++i)
        out[i] = static_cast<unsigned char>(static_cast<uint16_t>(a[i] * wa + b[i] * wb + 128) >> 8);
}

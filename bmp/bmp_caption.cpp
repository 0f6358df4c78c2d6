#include "bmp/bmp_caption.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include "bmp/bmp_rows.h"
#include "bmp/bmp_tone.h"

namespace {

// The typeface kept between calls, looked up once per name. One per thread: a FreeType
// library and its faces may be used by one thread at a time, so every thread that draws
// captions has its own, released when the thread ends (or by bmp_caption_release).
struct FontCache {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    std::string name;  // the typeface name looked up
    bool tried = false; // the lookup of `name` was made (face null: it failed)

    FontCache() = default;
    FontCache(const FontCache &) = delete;
    FontCache &operator=(const FontCache &) = delete;
    ~FontCache()
    {
        if (face) FT_Done_Face(face);
        if (library) FT_Done_FreeType(library);
    }
};
thread_local FontCache cache;

void release_face()
{
    if (cache.face) FT_Done_Face(cache.face);
    cache.face = nullptr;
    cache.tried = false;
    cache.name.clear();
}

// fontconfig's lookups, one thread at a time: it keeps caches of its own for the process
// (done once a thread and typeface, so the turns cost nothing that counts).
std::mutex fontconfig_lock;

// The font file fontconfig gives for the name, and the face's index in it.
bool find_font_file(const char *typeface, std::string *file, int *index)
{
    const std::lock_guard<std::mutex> hold(fontconfig_lock);
    FcConfig *config = FcInitLoadConfigAndFonts();
    if (!config) return false;
    bool found = false;
    FcPattern *pattern = FcNameParse(reinterpret_cast<const FcChar8 *>(typeface));
    if (pattern) {
        FcConfigSubstitute(config, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        FcPattern *match = FcFontMatch(config, pattern, &result);
        FcChar8 *name = nullptr;
        if (match && FcPatternGetString(match, FC_FILE, 0, &name) == FcResultMatch && name) {
            *file = reinterpret_cast<const char *>(name);
            if (FcPatternGetInteger(match, FC_INDEX, 0, index) != FcResultMatch) *index = 0;
            found = true;
        }
        if (match) FcPatternDestroy(match);
        FcPatternDestroy(pattern);
    }
    FcConfigDestroy(config);
    return found;
}

// The face for the typeface name, or null when none can be had.
FT_Face get_face(const char *typeface)
{
    if (cache.tried && cache.name == typeface) return cache.face;
    release_face();
    cache.tried = true;
    cache.name = typeface;
    if (!cache.library && FT_Init_FreeType(&cache.library) != 0) {
        cache.library = nullptr;
        return nullptr;
    }
    std::string file;
    int index = 0;
    if (!find_font_file(typeface, &file, &index)) return nullptr;
    FT_Face face = nullptr;
    if (FT_New_Face(cache.library, file.c_str(), index, &face) != 0) return nullptr;
    if (!FT_IS_SCALABLE(face)) { // a bitmap font can't be drawn at the size asked for
        FT_Done_Face(face);
        return nullptr;
    }
    cache.face = face;
    return face;
}

// The caption's characters: UTF-8 when the whole text is valid UTF-8, else one byte each
// (Latin-1). Line feeds stay; tabs become blanks; other control characters are dropped.
std::vector<uint32_t> decode(const char *text)
{
    const auto *s = reinterpret_cast<const unsigned char *>(text);
    const size_t n = std::strlen(text);
    std::vector<uint32_t> out;
    bool utf8 = true;
    for (size_t i = 0; i < n && utf8;) {
        const unsigned c = s[i];
        const int lead = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
        if (lead < 0 || (c & 0xFE) == 0xC0) { // not a lead byte, or an overlong two-byte form
            utf8 = false;
            break;
        }
        const auto more = static_cast<size_t>(lead);
        uint32_t cp = more == 0 ? c : c & (0x3Fu >> more);
        for (size_t k = 1; k <= more; ++k) {
            if (i + k >= n || (s[i + k] & 0xC0) != 0x80) {
                utf8 = false;
                break;
            }
            cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        if (!utf8) break;
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) utf8 = false;
        out.push_back(cp);
        i += more + 1;
    }
    if (!utf8) out.assign(s, s + n);
    std::vector<uint32_t> clean;
    clean.reserve(out.size());
    for (uint32_t c : out) {
        if (c == '\t') c = ' ';
        if (c == '\n' || c >= 0x20) clean.push_back(c);
    }
    return clean;
}

// One rendered glyph: its advance (26.6 pixels) and its coverage bitmap.
struct Glyph {
    FT_UInt index = 0;
    long advance = 0;
    int left = 0, top = 0; // bitmap origin relative to the pen position on the baseline
    int width = 0, rows = 0;
    std::vector<uint8_t> coverage;
};

// A caption laid out: its lines (as characters), their pen positions, and the band.
struct Layout {
    FT_Face face = nullptr;
    std::map<uint32_t, Glyph> glyphs;
    std::vector<std::vector<uint32_t>> lines;
    std::vector<long> line_width; // 26.6 pixels
    int pad = 0, line_height = 0, ascender = 0;
    BMPCAPTIONBOX box{};
};

const Glyph &glyph(Layout &l, uint32_t c)
{
    auto it = l.glyphs.find(c);
    if (it != l.glyphs.end()) return it->second;
    Glyph g;
    g.index = FT_Get_Char_Index(l.face, c);
    if (FT_Load_Glyph(l.face, g.index, FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL) == 0) {
        const FT_GlyphSlot slot = l.face->glyph;
        g.advance = slot->advance.x;
        const FT_Bitmap &bm = slot->bitmap;
        if (bm.pixel_mode == FT_PIXEL_MODE_GRAY && bm.buffer && bm.num_grays == 256) {
            g.left = slot->bitmap_left;
            g.top = slot->bitmap_top;
            g.width = static_cast<int>(bm.width);
            g.rows = static_cast<int>(bm.rows);
            g.coverage.resize(size_t(bm.width) * bm.rows);
            for (unsigned y = 0; y < bm.rows; ++y)
                std::memcpy(&g.coverage[size_t(y) * bm.width], bm.buffer + ptrdiff_t(y) * bm.pitch, bm.width);
        }
    }
    return l.glyphs.emplace(c, std::move(g)).first->second;
}

long kerning(Layout &l, uint32_t a, uint32_t b)
{
    if (!FT_HAS_KERNING(l.face)) return 0;
    FT_Vector k{};
    if (FT_Get_Kerning(l.face, glyph(l, a).index, glyph(l, b).index, FT_KERNING_DEFAULT, &k) != 0) return 0;
    return k.x;
}

// Width (26.6) of characters [from, to) set on one line.
long text_width(Layout &l, const std::vector<uint32_t> &s, size_t from, size_t to)
{
    long w = 0;
    for (size_t i = from; i < to; ++i) {
        if (i > from) w += kerning(l, s[i - 1], s[i]);
        w += glyph(l, s[i]).advance;
    }
    return w;
}

// Breaks one caption line into lines at most `max_width` (26.6) wide: at blanks, and a word
// that is wider by itself between its letters (at least one letter a line).
void break_line(Layout &l, const std::vector<uint32_t> &s, long max_width)
{
    std::vector<uint32_t> cur;
    auto flush = [&] {
        while (!cur.empty() && cur.back() == ' ') cur.pop_back();
        l.lines.push_back(cur);
        cur.clear();
    };
    size_t i = 0;
    const size_t n = s.size();
    bool any = false;
    while (i < n) {
        if (s[i] == ' ') { // blanks between words; none at the start of a broken line
            if (!cur.empty()) cur.push_back(' ');
            ++i;
            continue;
        }
        size_t end = i;
        while (end < n && s[end] != ' ') ++end;
        std::vector<uint32_t> trial = cur;
        trial.insert(trial.end(), s.begin() + ptrdiff_t(i), s.begin() + ptrdiff_t(end));
        if (text_width(l, trial, 0, trial.size()) <= max_width) {
            cur = std::move(trial);
            i = end;
            continue;
        }
        if (!cur.empty() && cur.back() == ' ') { // the word goes on a line of its own
            flush();
            any = true;
            continue;
        }
        // The word alone is too wide: as many of its letters as fit, at least one.
        size_t take = i + 1;
        while (take < end) {
            std::vector<uint32_t> t2 = cur;
            t2.insert(t2.end(), s.begin() + ptrdiff_t(i), s.begin() + ptrdiff_t(take + 1));
            if (text_width(l, t2, 0, t2.size()) > max_width) break;
            ++take;
        }
        cur.insert(cur.end(), s.begin() + ptrdiff_t(i), s.begin() + ptrdiff_t(take));
        i = take;
        flush();
        any = true;
    }
    if (!cur.empty() || !any) flush();
}

int lay_out(Layout &l, const BMPIMAGE *bmp, const char *text, double pixel_size, const char *typeface)
{
    l.box = BMPCAPTIONBOX{};
    if (!bmp_has_picture(bmp)) return BMP_CAPTION_NO_PICTURE;
    if (!text || !(pixel_size > 0.5)) return BMP_CAPTION_OK;
    std::vector<uint32_t> chars = decode(text);
    while (!chars.empty() && (chars.back() == '\n' || chars.back() == ' ')) chars.pop_back();
    if (chars.empty()) return BMP_CAPTION_OK;

    l.face = get_face(typeface ? typeface : BMP_CAPTION_TYPEFACE);
    if (!l.face) return BMP_CAPTION_NO_FONT;
    // Never larger than the picture (nor than 2048 pixels): a glyph's bitmap grows with the
    // square of the size.
    const double size = std::max(1.0, std::min<double>({pixel_size, double(bmp->height), 2048.0}));
    if (FT_Set_Char_Size(l.face, 0, static_cast<FT_F26Dot6>(std::lround(size * 64)), 72, 72) != 0)
        return BMP_CAPTION_NO_FONT;
    const FT_Size_Metrics &m = l.face->size->metrics;
    l.line_height = std::max(1, static_cast<int>((m.height + 63) >> 6));
    l.ascender = static_cast<int>((m.ascender + 63) >> 6);
    l.pad = std::max(1, static_cast<int>(std::lround(size * 0.3)));
    const int gap = static_cast<int>(std::lround(size * 0.4)); // band to the picture's bottom edge

    const long max_width = std::max(1L, long(bmp->width - 2 * l.pad) * 64);
    size_t start = 0;
    for (size_t i = 0; i <= chars.size(); ++i)
        if (i == chars.size() || chars[i] == '\n') {
            break_line(l, std::vector<uint32_t>(chars.begin() + ptrdiff_t(start), chars.begin() + ptrdiff_t(i)), max_width);
            start = i + 1;
        }

    // Lines beyond what the picture's height holds are left out.
    const int fit = std::max(1, (bmp->height - 2 * l.pad - gap) / l.line_height);
    if (l.lines.size() > size_t(fit)) l.lines.resize(size_t(fit));
    long widest = 0;
    for (const auto &line : l.lines) {
        l.line_width.push_back(text_width(l, line, 0, line.size()));
        widest = std::max(widest, l.line_width.back());
    }
    const int block_w = static_cast<int>((widest + 63) >> 6);
    const int block_h = int(l.lines.size()) * l.line_height;

    // The band, centred at the bottom, clipped to the picture.
    long x0 = (long(bmp->width) - block_w) / 2 - l.pad, x1 = x0 + block_w + 2L * l.pad;
    long y1 = long(bmp->height) - gap, y0 = y1 - block_h - 2L * l.pad;
    x0 = std::max(0L, x0), y0 = std::max(0L, y0);
    x1 = std::min<long>(bmp->width, x1), y1 = std::min<long>(bmp->height, y1);
    if (x1 <= x0 || y1 <= y0) return BMP_CAPTION_OK;
    l.box = BMPCAPTIONBOX{int(x0), int(y0), int(x1 - x0), int(y1 - y0), int(l.lines.size())};
    return BMP_CAPTION_OK;
}

// The band darkens what lies under it to 40 %; glyphs are white, blended by their coverage.
void paint(Layout &l, BMPIMAGE *bmp)
{
    const BMPCAPTIONBOX &b = l.box;
    const int pb = bmp_pixel_bytes(bmp);
    for (int y = b.y; y < b.y + b.height; ++y) {
        unsigned char *p = bmp_row(bmp, y) + ptrdiff_t(b.x) * pb;
        for (int i = 0; i < b.width * pb; ++i) p[i] = static_cast<unsigned char>((p[i] * 102 + 127) / 255);
    }
    // Text lines, each centred on the picture, from the band's top.
    const int top = b.y + b.height - int(l.lines.size()) * l.line_height - l.pad;
    for (size_t n = 0; n < l.lines.size(); ++n) {
        const auto &line = l.lines[n];
        const int baseline = top + int(n) * l.line_height + l.ascender;
        long pen = (long(bmp->width) * 64 - l.line_width[n]) / 2; // 26.6
        for (size_t i = 0; i < line.size(); ++i) {
            if (i > 0) pen += kerning(l, line[i - 1], line[i]);
            const Glyph &g = glyph(l, line[i]);
            const int gx = static_cast<int>((pen + 32) >> 6) + g.left;
            const int gy = baseline - g.top;
            for (int r = 0; r < g.rows; ++r) {
                const int y = gy + r;
                if (y < b.y || y >= b.y + b.height) continue;
                unsigned char *row = bmp_row(bmp, y);
                for (int c = 0; c < g.width; ++c) {
                    const int x = gx + c;
                    if (x < b.x || x >= b.x + b.width) continue;
                    const int a = g.coverage[size_t(r) * size_t(g.width) + size_t(c)];
                    if (a == 0) continue;
                    unsigned char *p = row + ptrdiff_t(x) * pb;
                    for (int k = 0; k < pb; ++k) p[k] = static_cast<unsigned char>(p[k] + ((255 - p[k]) * a + 127) / 255);
                }
            }
            pen += g.advance;
        }
    }
}

} // namespace

int bmp_caption_measure(const BMPIMAGE *bmp, const char *text, double pixel_size, const char *typeface,
                        int /*placement*/, BMPCAPTIONBOX *box)
{
    Layout l;
    const int r = lay_out(l, bmp, text, pixel_size, typeface);
    if (box) *box = l.box;
    return r;
}

int bmp_caption_draw(BMPIMAGE *bmp, const char *text, double pixel_size, const char *typeface, int /*placement*/,
                     BMPCAPTIONBOX *box)
{
    Layout l;
    const int r = lay_out(l, bmp, text, pixel_size, typeface);
    if (box) *box = BMPCAPTIONBOX{};
    if (r != BMP_CAPTION_OK || l.box.width == 0) return r;
    if (bmp->bpp == 8 && !bmp_promote_to_24(bmp)) return BMP_CAPTION_NO_MEMORY;
    paint(l, bmp);
    if (box) *box = l.box;
    return BMP_CAPTION_OK;
}

void bmp_caption_release()
{
    release_face();
    if (cache.library) FT_Done_FreeType(cache.library);
    cache.library = nullptr;
}

// Test pictures for the bitmap operations: records built from top-down colour lists in
// either layout and depth, their colours read back by picture position, and PPM files
// for comparing with netpbm's tools.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bmp/bmp.h"
#include "support/fixtures.h"
#include "support/testutil.h"

namespace kt {

// A record that frees its buffer at the end of scope.
using Pic = Record;

using Bytes = std::vector<uint8_t>;

// Byte offset of pixel (x, y), y from the top, written out from the layout rules.
inline size_t offset(int width, int height, int bpp, int type, int x, int y)
{
    const size_t pb = static_cast<size_t>(bpp / 8);
    if (type == BMP_TYPE_WINDIB) {
        const size_t row = (static_cast<size_t>(width) * pb + 3) & ~size_t{3};
        return static_cast<size_t>((height - 1 - y)) * row + static_cast<size_t>(x) * pb;
    }
    return (size_t(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * pb;
}

// A 24-bit record from top-down R, G, B triples.
inline void make24(BMPIMAGE *b, int width, int height, int type, const Bytes &rgb)
{
    b->width = width;
    b->height = height;
    b->bpp = 24;
    b->type = type;
    bmp_alloc(b);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            const uint8_t *c = &rgb[(size_t(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3];
            uint8_t *p = b->data + offset(width, height, 24, type, x, y);
            p[0] = type == BMP_TYPE_WINDIB ? c[2] : c[0];
            p[1] = c[1];
            p[2] = type == BMP_TYPE_WINDIB ? c[0] : c[2];
        }
}

// An 8-bit record from top-down indices; the palette is given as R, G, B triples
// (missing entries are black).
inline void make8(BMPIMAGE *b, int width, int height, int type, const Bytes &index, const Bytes &palette)
{
    b->width = width;
    b->height = height;
    b->bpp = 8;
    b->type = type;
    bmp_alloc(b);
    for (int i = 0; i < 256; i++) {
        const bool have = size_t(i) * 3 + 2 < palette.size();
        b->red[i] = have ? palette[static_cast<size_t>(i * 3)] : 0;
        b->green[i] = have ? palette[static_cast<size_t>(i * 3 + 1)] : 0;
        b->blue[i] = have ? palette[static_cast<size_t>(i * 3 + 2)] : 0;
    }
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) b->data[offset(width, height, 8, type, x, y)] = index[size_t(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
}

// The picture's colours as top-down R, G, B triples.
inline Bytes colours(const BMPIMAGE *b)
{
    Bytes out;
    for (int y = 0; y < b->height; y++)
        for (int x = 0; x < b->width; x++) {
            const uint8_t *p = b->data + offset(b->width, b->height, b->bpp, b->type, x, y);
            if (b->bpp == 8) {
                out.push_back(uint8_t(b->red[*p]));
                out.push_back(uint8_t(b->green[*p]));
                out.push_back(uint8_t(b->blue[*p]));
            } else if (b->type == BMP_TYPE_WINDIB) {
                out.insert(out.end(), {p[2], p[1], p[0]});
            } else {
                out.insert(out.end(), {p[0], p[1], p[2]});
            }
        }
    return out;
}

inline Bytes random_bytes(std::mt19937 &rng, size_t n)
{
    Bytes v(n);
    for (auto &c : v) c = uint8_t(rng());
    return v;
}

// The four record kinds: both depths in both layouts.
struct Kind {
    int bpp, type;
};
constexpr Kind kKinds[] = {{24, BMP_TYPE_TOPDOWN}, {24, BMP_TYPE_WINDIB}, {8, BMP_TYPE_TOPDOWN}, {8, BMP_TYPE_WINDIB}};

// A random picture of the given kind; 8-bit ones get a random colour palette.
inline void random_picture(BMPIMAGE *b, Kind k, int w, int h, std::mt19937 &rng)
{
    if (k.bpp == 24) return make24(b, w, h, k.type, random_bytes(rng, size_t(w) * static_cast<size_t>(h) * 3));
    make8(b, w, h, k.type, random_bytes(rng, size_t(w) * static_cast<size_t>(h)), random_bytes(rng, 768));
}

// Binary PPM (P6) of top-down R, G, B triples, and back.
inline std::string ppm(int width, int height, const Bytes &rgb)
{
    return "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n" +
           std::string(rgb.begin(), rgb.end());
}

inline bool parse_ppm(const std::string &text, int *width, int *height, Bytes *rgb)
{
    int maxval = 0, used = 0;
    if (std::sscanf(text.c_str(), "P6 %d %d %d%n", width, height, &maxval, &used) != 3 || maxval != 255) return false;
    const size_t start = size_t(used) + 1, n = size_t(*width) * static_cast<size_t>(*height) * 3;
    if (text.size() < start + n) return false;
    rgb->assign(text.begin() + static_cast<std::ptrdiff_t>(start), text.begin() + static_cast<std::ptrdiff_t>(start) + static_cast<std::ptrdiff_t>(n));
    return true;
}

} // namespace kt

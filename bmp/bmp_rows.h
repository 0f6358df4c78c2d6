// Row and pixel addressing shared by the bitmap operations: rows are named by their
// position in the picture (0 = top), whatever the record's layout.
#pragma once
#include <cstddef>

#include "bmp/bmp.h"

// Bytes of one pixel: 3 for 24-bit records, 1 for 8-bit ones.
inline int bmp_pixel_bytes(const BMPIMAGE *bmp) { return bmp->bpp == 24 ? 3 : 1; }

// Whether 24-bit pixels are stored B, G, R (every layout but the plain top-down one).
inline bool bmp_is_bgr(const BMPIMAGE *bmp) { return bmp->type != BMP_TYPE_TOPDOWN; }

// Whether the record holds pixels of a depth the bitmap operations take: 8-bit (through the
// palette) or 24-bit.
inline bool bmp_has_pixels(const BMPIMAGE *bmp) { return bmp->data != nullptr && (bmp->bpp == 8 || bmp->bpp == 24); }

// The same, and at least one pixel.
inline bool bmp_has_picture(const BMPIMAGE *bmp) { return bmp_has_pixels(bmp) && bmp->width > 0 && bmp->height > 0; }

// A pixel's colour as red, green and blue bytes.
struct BmpRgb {
    unsigned char r, g, b;
};

// The colour of pixel x of a row of the record (from bmp_row): its palette entry (the low 8 bits
// of each part) for an 8-bit record, its bytes in R, G, B order for a 24-bit one.
inline BmpRgb bmp_rgb_at(const BMPIMAGE *bmp, const unsigned char *row, std::ptrdiff_t x)
{
    if (bmp->bpp == 8) {
        const unsigned char i = row[x];
        return {static_cast<unsigned char>(bmp->red[i]), static_cast<unsigned char>(bmp->green[i]),
                static_cast<unsigned char>(bmp->blue[i])};
    }
    const unsigned char *p = row + 3 * x;
    return bmp_is_bgr(bmp) ? BmpRgb{p[2], p[1], p[0]} : BmpRgb{p[0], p[1], p[2]};
}

// Stores a colour as the 24-bit pixel at p, in the byte order of a record whose pixels are
// B, G, R when `bgr`.
inline void bmp_put_rgb(unsigned char *p, BmpRgb c, bool bgr)
{
    p[0] = bgr ? c.b : c.r;
    p[1] = c.g;
    p[2] = bgr ? c.r : c.b;
}

// First byte of picture row y (0 = top).
inline unsigned char *bmp_row(const BMPIMAGE *bmp, int y)
{
    std::ptrdiff_t stored = bmp->type == BMP_TYPE_WINDIB ? bmp->height - 1 - y : y;
    return bmp->data + stored * static_cast<std::ptrdiff_t>(bmp_bytewidth(bmp));
}

// Row and pixel addressing shared by the bitmap operations: rows are named by their
// position in the picture (0 = top), whatever the record's layout.
#pragma once
#include <cstddef>

#include "bmp/bmp.h"

// Bytes of one pixel: 3 for 24-bit records, 1 for 8-bit ones.
inline int bmp_pixel_bytes(const BMPIMAGE *bmp) { return bmp->bpp == 24 ? 3 : 1; }

// Whether 24-bit pixels are stored B, G, R (every layout but the plain top-down one).
inline bool bmp_is_bgr(const BMPIMAGE *bmp) { return bmp->type != BMP_TYPE_TOPDOWN; }

// First byte of picture row y (0 = top).
inline unsigned char *bmp_row(const BMPIMAGE *bmp, int y)
{
    std::ptrdiff_t stored = bmp->type == BMP_TYPE_WINDIB ? bmp->height - 1 - y : y;
    return bmp->data + stored * static_cast<std::ptrdiff_t>(bmp_bytewidth(bmp));
}

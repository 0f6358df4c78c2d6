/*
 * Clips the rectangle to the picture, shrinks the record's size, then packs the kept rows towards
 * the start of the same buffer.
 */
#include "bmp/bmp_crop.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "bmp/bmp_rows.h"

void bmp_crop(BMPIMAGE *bmp, int x0, int y0, int w, int h)
{
    if (!bmp_has_pixels(bmp)) return;
    const int left = std::max(x0, 0), top = std::max(y0, 0);
    // Inclusive edge, summed in 64 bits so a huge w can't overflow: x0 = -5, w = 20 gives 14.
    const int right = static_cast<int>(std::min<int64_t>(int64_t{x0} + w - 1, bmp->width - 1));
    const int bottom = static_cast<int>(std::min<int64_t>(int64_t{y0} + h - 1, bmp->height - 1));
    if (right < left || bottom < top) return;
    if (left == 0 && top == 0 && right == bmp->width - 1 && bottom == bmp->height - 1) return;

    const int pb = bmp_pixel_bytes(bmp);
    // Taken before the record's size changes below, since the stored rows still have the old
    // stride.
    const std::ptrdiff_t old_row = bmp_bytewidth(bmp);
    const int old_height = bmp->height;
    bmp->width = right - left + 1;
    bmp->height = bottom - top + 1;
    const std::ptrdiff_t new_row = bmp_bytewidth(bmp);
    // Stored rows keep their order: top row first, or bottom row first for WINDIB.
    const std::ptrdiff_t first = bmp->type == BMP_TYPE_WINDIB ? old_height - 1 - bottom : top;
    const size_t bytes = static_cast<size_t>(bmp->width) * static_cast<size_t>(pb);
    // Ascending order matters: a row's target never reaches later source rows, but may overlap its
    // own source, hence memmove.
    for (std::ptrdiff_t n = 0; n < bmp->height; n++)
        std::memmove(bmp->data + n * new_row, bmp->data + (first + n) * old_row + left * pb, bytes);
}

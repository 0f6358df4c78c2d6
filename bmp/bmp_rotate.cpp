#include "bmp/bmp_rotate.h"

#include <algorithm>
#include <cstddef>

#include "bmp/bmp_rows.h"

namespace {

bool has_pixels(const BMPIMAGE *bmp)
{
    return bmp->data != nullptr && (bmp->bpp == 8 || bmp->bpp == 24) && bmp->width > 0 && bmp->height > 0;
}

// Quarter turn through a full copy of the picture. To the left, the source's top row
// becomes the left column read upward; to the right, the right column read downward.
int quarter_turn(BMPIMAGE *bmp, bool to_left)
{
    BMPIMAGE copy{};
    bmp_init(&copy);
    if (!bmp_copy(&copy, bmp)) {
        bmp_free(&copy);
        return 0;
    }
    const int w = copy.width, h = copy.height;
    bmp->width = h;
    bmp->height = w;
    if (!bmp_alloc(bmp)) {
        // Keep the record describing the pixels it still holds.
        bmp->width = w;
        bmp->height = h;
        bmp_free(&copy);
        return 0;
    }
    if (w > 0 && h > 0) {
        const int pb = bmp_pixel_bytes(bmp);
        const std::ptrdiff_t down = bmp_row_step(bmp);
        for (int i = 0; i < h; i++) {
            const unsigned char *s = bmp_row(&copy, i);
            unsigned char *d = to_left ? bmp_row(bmp, w - 1) + static_cast<std::ptrdiff_t>(i) * pb
                                       : bmp_row(bmp, 0) + static_cast<std::ptrdiff_t>(h - 1 - i) * pb;
            const std::ptrdiff_t step = to_left ? -down : down;
            if (pb == 3) {
                for (int j = 0; j < w; j++, s += 3, d += step) {
                    d[0] = s[0];
                    d[1] = s[1];
                    d[2] = s[2];
                }
            } else {
                for (int j = 0; j < w; j++, s++, d += step) *d = *s;
            }
        }
    }
    bmp_free(&copy);
    return 1;
}

} // namespace

int bmp_rotate_90(BMPIMAGE *bmp) { return quarter_turn(bmp, true); }

int bmp_rotate_270(BMPIMAGE *bmp) { return quarter_turn(bmp, false); }

int bmp_rotate_right_angle(BMPIMAGE *bmp, int angle)
{
    int a = angle % 360;
    if (a < 0) a += 360;
    switch ((a + 45) / 90) {
    case 1:
        return bmp_rotate_90(bmp);
    case 2:
        bmp_flip_horizontal(bmp);
        bmp_flip_vertical(bmp);
        return 1;
    case 3:
        return bmp_rotate_270(bmp);
    default:
        return 1;
    }
}

void bmp_flip_horizontal(BMPIMAGE *bmp)
{
    if (!has_pixels(bmp)) return;
    const int pb = bmp_pixel_bytes(bmp);
    for (int y = 0; y < bmp->height; y++) {
        unsigned char *l = bmp_row(bmp, y);
        unsigned char *r = l + static_cast<std::ptrdiff_t>(bmp->width - 1) * pb;
        for (; l < r; l += pb, r -= pb) std::swap_ranges(l, l + pb, r);
    }
}

void bmp_flip_vertical(BMPIMAGE *bmp)
{
    if (!has_pixels(bmp)) return;
    const std::ptrdiff_t bw = bmp_bytewidth(bmp);
    for (int k = 0; k < bmp->height / 2; k++) {
        unsigned char *top = bmp->data + k * bw;
        std::swap_ranges(top, top + bw, bmp->data + (bmp->height - 1 - k) * bw);
    }
}

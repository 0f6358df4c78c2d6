#include "bmp/bmp_rotate.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "bmp/bmp_rows.h"

namespace {

// Moves every pixel of `from` (w x h) to its place in `to` (h x w). Bands of source rows
// are turned together, so that both pictures are walked in short runs of neighbouring
// bytes rather than one whole column at a time.
template <int PB> void turn_pixels(BMPIMAGE *to, const BMPIMAGE *from, bool to_left)
{
    constexpr int kBand = 16;
    const int w = from->width, h = from->height;
    for (int i0 = 0; i0 < h; i0 += kBand) {
        const int rows = std::min(kBand, h - i0);
        const unsigned char *src[kBand];
        for (int k = 0; k < rows; k++) src[k] = bmp_row(from, i0 + k);
        for (int j = 0; j < w; j++) {
            // Source row i lands in column i (to the left) or h - 1 - i (to the right) of
            // row w - 1 - j (to the left) or j (to the right).
            unsigned char *d = bmp_row(to, to_left ? w - 1 - j : j);
            const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(j) * PB;
            if (to_left) {
                d += static_cast<std::ptrdiff_t>(i0) * PB;
                for (int k = 0; k < rows; k++, d += PB) std::memcpy(d, src[k] + at, PB);
            } else {
                d += static_cast<std::ptrdiff_t>(h - 1 - i0) * PB;
                for (int k = 0; k < rows; k++, d -= PB) std::memcpy(d, src[k] + at, PB);
            }
        }
    }
}

// Quarter turn through a full copy of the picture. To the left, the source's top row
// becomes the left column read upward; to the right, the right column read downward.
int quarter_turn(BMPIMAGE *bmp, bool to_left)
{
    BmpRecord held;
    BMPIMAGE &copy = held.bmp;
    if (!bmp_copy(&copy, bmp)) return 0;
    const int w = copy.width, h = copy.height;
    bmp->width = h;
    bmp->height = w;
    if (!bmp_alloc(bmp)) {
        // Keep the record describing the pixels it still holds.
        bmp->width = w;
        bmp->height = h;
        return 0;
    }
    if (bmp_pixel_bytes(bmp) == 3)
        turn_pixels<3>(bmp, &copy, to_left);
    else
        turn_pixels<1>(bmp, &copy, to_left);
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
    if (!bmp_has_picture(bmp)) return;
    const int pb = bmp_pixel_bytes(bmp);
    for (int y = 0; y < bmp->height; y++) {
        unsigned char *l = bmp_row(bmp, y);
        unsigned char *r = l + static_cast<std::ptrdiff_t>(bmp->width - 1) * pb;
        for (; l < r; l += pb, r -= pb) std::swap_ranges(l, l + pb, r);
    }
}

void bmp_flip_vertical(BMPIMAGE *bmp)
{
    if (!bmp_has_picture(bmp)) return;
    const std::ptrdiff_t bw = bmp_bytewidth(bmp);
    for (int k = 0; k < bmp->height / 2; k++) {
        unsigned char *top = bmp->data + k * bw;
        std::swap_ranges(top, top + bw, bmp->data + (bmp->height - 1 - k) * bw);
    }
}

/*
 * Replaces each pixel by a weighted sum of its 3 x 3 neighbourhood, one colour channel at a time.
 * Rows are fetched by picture position, so source and destination may differ in depth and layout.
 * Sharpening a record into itself goes through a temporary copy.
 */
#include "bmp/bmp_sharpen.h"

#include <cstddef>

#include "bmp/bmp_rows.h"

namespace {

unsigned char channel(double sum, double weight)
{
    const double v = sum / weight + 0.5;
    // Written as a negated comparison so that a NaN would also give 0. A black pixel amid eight
    // white ones sums to -204 and ends here.
    if (!(v >= 1)) return 0;
    if (v >= 256) return 255;
    return static_cast<unsigned char>(static_cast<int>(v));
}

} // namespace

void bmp_sharpen(BMPIMAGE *dest, const BMPIMAGE *src)
{
    if (!bmp_has_pixels(src)) return;
    if (dest == src) {
        // Works from a copy, so that no pixel is read after it was sharpened.
        BmpRecord copy;
        if (bmp_copy(copy.get(), src)) bmp_sharpen(dest, copy.get());
        return;
    }
    // Growing comes before any field is changed, so a failure leaves dest as it was.
    if (!bmp_grow(dest, bmp_needed_size(src->width, src->height, 24))) return;
    dest->width = src->width;
    dest->height = src->height;
    dest->bpp = 24;

    static constexpr double kernel[3][3] = {{-0.1, -0.1, -0.1}, {-0.1, 1.8, -0.1}, {-0.1, -0.1, -0.1}};
    const int w = src->width, h = src->height;
    const bool dest_bgr = bmp_is_bgr(dest);
    for (int y = 0; y < h; y++) {
        unsigned char *d = bmp_row(dest, y);
        for (int x = 0; x < w; x++, d += 3) {
            double r = 0, g = 0, b = 0, weight = 0;
            for (int j = -1; j <= 1; j++) {
                if (y + j < 0 || y + j >= h) continue;
                const unsigned char *row = bmp_row(src, y + j);
                for (int i = -1; i <= 1; i++) {
                    if (x + i < 0 || x + i >= w) continue;
                    const double k = kernel[j + 1][i + 1];
                    const BmpRgb c = bmp_rgb_at(src, row, x + i);
                    r += k * c.r;
                    g += k * c.g;
                    b += k * c.b;
                    // Totals 1.0 inside the picture but 1.5 in a corner, where five neighbours are
                    // missing; dividing by it keeps flat areas unchanged.
                    weight += k;
                }
            }
            bmp_put_rgb(d, {channel(r, weight), channel(g, weight), channel(b, weight)}, dest_bgr);
        }
    }
}

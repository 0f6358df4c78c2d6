#include "bmp/bmp_sharpen.h"

#include <cstddef>

#include "bmp/bmp_rows.h"

namespace {

struct Rgb {
    double r, g, b;
};

Rgb colour_at(const BMPIMAGE *bmp, const unsigned char *row, int x, bool bgr)
{
    if (bmp->bpp == 8) {
        const int i = row[x];
        return {double(bmp->red[i]), double(bmp->green[i]), double(bmp->blue[i])};
    }
    const unsigned char *p = row + 3 * static_cast<std::ptrdiff_t>(x);
    return bgr ? Rgb{double(p[2]), double(p[1]), double(p[0])} : Rgb{double(p[0]), double(p[1]), double(p[2])};
}

unsigned char channel(double sum, double weight)
{
    const double v = sum / weight + 0.5;
    if (!(v >= 1)) return 0;
    if (v >= 256) return 255;
    return static_cast<unsigned char>(static_cast<int>(v));
}

} // namespace

void bmp_sharpen(BMPIMAGE *dest, const BMPIMAGE *src)
{
    if (src->data == nullptr || (src->bpp != 8 && src->bpp != 24)) return;
    if (dest == src) {
        // Works from a copy, so that no pixel is read after it was sharpened.
        BMPIMAGE copy{};
        bmp_init(&copy);
        if (bmp_copy(&copy, src)) bmp_sharpen(dest, &copy);
        bmp_free(&copy);
        return;
    }
    if (!bmp_grow(dest, bmp_needed_size(src->width, src->height, 24))) return;
    dest->width = src->width;
    dest->height = src->height;
    dest->bpp = 24;

    static constexpr double kernel[3][3] = {{-0.1, -0.1, -0.1}, {-0.1, 1.8, -0.1}, {-0.1, -0.1, -0.1}};
    const int w = src->width, h = src->height;
    const bool src_bgr = bmp_is_bgr(src), dest_bgr = bmp_is_bgr(dest);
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
                    const Rgb c = colour_at(src, row, x + i, src_bgr);
                    r += k * c.r;
                    g += k * c.g;
                    b += k * c.b;
                    weight += k;
                }
            }
            const unsigned char cr = channel(r, weight), cg = channel(g, weight), cb = channel(b, weight);
            d[0] = dest_bgr ? cb : cr;
            d[1] = cg;
            d[2] = dest_bgr ? cr : cb;
        }
    }
}

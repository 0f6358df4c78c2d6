#include "bmp/bmp_tone.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "bmp/bmp_rows.h"

void bmp_gamma_correct(BMPIMAGE *dest, const BMPIMAGE *src, double gamma)
{
    unsigned char table[256]; // on the stack: pictures may be adjusted on several threads at once
    const double g = gamma > 0.001 ? gamma : 0.001; // also for a gamma that is not a number
    for (int v = 0; v < 256; v++) {
        const double x = v / 256.0;
        const double p = v == 0 ? 0.0 : std::pow(x, 1.0 / g);
        table[v] = static_cast<unsigned char>(static_cast<int>(255.0 * p + 0.5));
    }
    bmp_color_xform(dest, src, table);
}

void bmp_contrast_adjust(BMPIMAGE *dest, const BMPIMAGE *src, double contrast)
{
    unsigned char table[256]; // on the stack: pictures may be adjusted on several threads at once
    constexpr double inv_half = 1.0 / 127.5;
    const double k = std::fabs(contrast);
    for (int v = 0; v < 256; v++) {
        const double h = (v - 127.5) * inv_half;
        double s = h >= 0 ? 1.0 : -1.0;
        if (contrast < 0) s = -s;
        const double a = std::fabs(h);
        double o;
        if (k <= 1.5)
            o = std::min(a * k, 1.0);
        else if (a >= 0.99999)
            o = 1.0;
        else
            o = 1.0 - std::exp(a * k / (a - 1.0));
        const double t = (s * o + 1.0) * 127.5 + 0.5;
        table[v] = t >= 256 ? 255 : t >= 1 ? static_cast<unsigned char>(static_cast<int>(t)) : 0;
    }
    bmp_color_xform(dest, src, table);
}

void bmp_color_xform(BMPIMAGE *dest, const BMPIMAGE *src, const unsigned char table[256])
{
    if (src == nullptr) src = dest;
    if (dest == nullptr) dest = const_cast<BMPIMAGE *>(src); // asked to work in place
    if (src == nullptr || !bmp_has_pixels(src)) return;
    if (dest == src) {
        // The output is 24-bit: an 8-bit picture is expanded first, in its own buffer.
        if (dest->bpp == 8 && !bmp_promote_to_24(dest)) return;
    } else {
        const int64_t needed = bmp_needed_size(src->width, src->height, 24);
        if (!bmp_grow(dest, needed)) return;
        dest->width = src->width;
        dest->height = src->height;
        dest->bpp = 24;
    }
    const int w = src->width;
    const bool dest_bgr = bmp_is_bgr(dest);
    for (int y = 0; y < src->height; y++) {
        const unsigned char *s = bmp_row(src, y);
        unsigned char *d = bmp_row(dest, y);
        for (int x = 0; x < w; x++, d += 3) {
            const BmpRgb c = bmp_rgb_at(src, s, x);
            bmp_put_rgb(d, {table[c.r], table[c.g], table[c.b]}, dest_bgr);
        }
    }
}

int bmp_promote_to_24(BMPIMAGE *bmp)
{
    if (bmp->bpp != 8) return 0;
    const int bw8 = bmp_bytewidth(bmp);
    bmp->bpp = 24;
    const int bw24 = bmp_bytewidth(bmp);
    if (!bmp_alloc(bmp)) {
        bmp->bpp = 8;
        return 0;
    }
    // Backwards, so that every index is read before a wider pixel covers it; the bytes
    // go straight into the layout's order (B, G, R bottom-up, R, G, B top-down).
    const bool bgr = bmp_is_bgr(bmp);
    for (std::ptrdiff_t n = bmp->height - 1; n >= 0; n--) {
        const unsigned char *s = bmp->data + n * bw8;
        unsigned char *d = bmp->data + n * bw24;
        for (std::ptrdiff_t x = bmp->width - 1; x >= 0; x--) {
            const unsigned char i = s[x];
            bmp_put_rgb(d + 3 * x,
                        {static_cast<unsigned char>(bmp->red[i]), static_cast<unsigned char>(bmp->green[i]),
                         static_cast<unsigned char>(bmp->blue[i])},
                        bgr);
        }
    }
    return 1;
}

void bmp24_flip_rgb(BMPIMAGE *bmp)
{
    if (bmp->bpp != 24 || bmp->data == nullptr) return;
    for (int y = 0; y < bmp->height; y++) bmp_swap_red_blue(bmp_row(bmp, y), bmp->width);
}

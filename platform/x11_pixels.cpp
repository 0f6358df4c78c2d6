#include "platform/x11_pixels.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

// Fills `table` with the bits of each 8-bit value for a channel under `mask` (one run of
// set bits within the low `depth` bits): the value scaled to the run's width and shifted to
// its place.
bool channel_table(uint32_t table[256], unsigned long mask, int depth)
{
    if (mask == 0) return false;
    const int shift = std::countr_zero(mask);
    const int width = std::popcount(mask);
    if (width > 16 || shift + width > depth) return false; // pixel values below 2^depth
    if (std::popcount(mask >> shift) != std::countr_one(mask >> shift)) return false; // not one run
    const uint32_t top = (1u << width) - 1;
    for (uint32_t c = 0; c < 256; c++) table[c] = ((c * top + 127) / 255) << shift;
    return true;
}

// The low N bytes of v, most significant first or last.
template <int N> inline void store_bytes(unsigned char *d, uint32_t v, bool msb_first)
{
    for (int k = 0; k < N; ++k) d[k] = static_cast<unsigned char>(v >> (8 * (msb_first ? N - 1 - k : k)));
}

template <int N> inline uint32_t load_bytes(const unsigned char *d, bool msb_first)
{
    uint32_t v = 0;
    for (int k = 0; k < N; ++k) v |= static_cast<uint32_t>(d[k]) << (8 * (msb_first ? N - 1 - k : k));
    return v;
}

inline void store(const X11PIXFMT *fmt, unsigned char *d, uint32_t v)
{
    switch (fmt->bytes_per_pixel) {
    case 4: store_bytes<4>(d, v, fmt->msb_first != 0); break;
    case 3: store_bytes<3>(d, v, fmt->msb_first != 0); break;
    default: store_bytes<2>(d, v, fmt->msb_first != 0); break;
    }
}

inline uint32_t load(const X11PIXFMT *fmt, const unsigned char *d)
{
    switch (fmt->bytes_per_pixel) {
    case 4: return load_bytes<4>(d, fmt->msb_first != 0);
    case 3: return load_bytes<3>(d, fmt->msb_first != 0);
    default: return load_bytes<2>(d, fmt->msb_first != 0);
    }
}

// A whole byte of the pixel: 8 bits starting at a multiple of 8.
bool byte_mask(unsigned long mask) { return std::popcount(mask) == 8 && std::countr_zero(mask) % 8 == 0; }

} // namespace

int x11px_init(X11PIXFMT *fmt, int depth, int bits_per_pixel, int msb_first, unsigned long red_mask,
               unsigned long green_mask, unsigned long blue_mask)
{
    std::memset(fmt, 0, sizeof *fmt);
    if (bits_per_pixel != 16 && bits_per_pixel != 24 && bits_per_pixel != 32) return 0;
    if (depth < 3 || depth > 30 || depth > bits_per_pixel) return 0;
    if ((red_mask & green_mask) || (red_mask & blue_mask) || (green_mask & blue_mask)) return 0;
    if (!channel_table(fmt->red, red_mask, depth) || !channel_table(fmt->green, green_mask, depth) ||
        !channel_table(fmt->blue, blue_mask, depth))
        return 0;
    fmt->bytes_per_pixel = bits_per_pixel / 8;
    fmt->msb_first = msb_first ? 1 : 0;
    fmt->mask[0] = static_cast<uint32_t>(red_mask);
    fmt->mask[1] = static_cast<uint32_t>(green_mask);
    fmt->mask[2] = static_cast<uint32_t>(blue_mask);
    fmt->byte_channels = byte_mask(red_mask) && byte_mask(green_mask) && byte_mask(blue_mask);
    // With 8-bit channels that land in memory as the bytes b, g, r, 0, rows are copied.
    unsigned char probe[4];
    store(fmt, probe, x11px_value(fmt, 0x30, 0x20, 0x10));
    fmt->fast_bgrx = fmt->bytes_per_pixel == 4 && std::popcount(red_mask) == 8 && std::popcount(green_mask) == 8 &&
                     std::popcount(blue_mask) == 8 && probe[0] == 0x10 && probe[1] == 0x20 && probe[2] == 0x30 &&
                     probe[3] == 0;
    return 1;
}

void x11px_put_bgr(const X11PIXFMT *fmt, unsigned char *dst, const unsigned char *src, int count)
{
    if (fmt->fast_bgrx) {
        for (int i = 0; i < count; i++, dst += 4, src += 3) {
            dst[0] = src[0];
            dst[1] = src[1];
            dst[2] = src[2];
            dst[3] = 0;
        }
        return;
    }
    const int step = fmt->bytes_per_pixel;
    for (int i = 0; i < count; i++, dst += step, src += 3) store(fmt, dst, x11px_value(fmt, src[2], src[1], src[0]));
}

void x11px_put_index(const X11PIXFMT *fmt, unsigned char *dst, const unsigned char *src, int count,
                     const unsigned char palette[256][4])
{
    // Each palette entry is converted once; then every pixel is one store.
    uint32_t values[256];
    for (int i = 0; i < 256; i++) values[i] = x11px_value(fmt, palette[i][2], palette[i][1], palette[i][0]);
    const int step = fmt->bytes_per_pixel;
    for (int i = 0; i < count; i++, dst += step) store(fmt, dst, values[src[i]]);
}

void x11px_blend(const X11PIXFMT *fmt, unsigned char *out, const unsigned char *a, const unsigned char *b,
                 size_t count, int t)
{
    const uint64_t wb = static_cast<uint64_t>(std::clamp(t, 0, 256)), wa = 256 - wb;
    const size_t step = static_cast<size_t>(fmt->bytes_per_pixel);
    for (size_t i = 0; i < count; i++, out += step, a += step, b += step) {
        const uint32_t va = load(fmt, a), vb = load(fmt, b);
        uint32_t v = 0;
        for (const uint32_t m : fmt->mask) {
            // Each channel in place: its bits times 256 stay within 64 bits.
            const uint64_t ca = va & m, cb = vb & m;
            const uint64_t shift = static_cast<uint64_t>(std::countr_zero(m));
            const uint64_t c = (((ca >> shift) * wa + (cb >> shift) * wb + 128) >> 8) << shift;
            v |= static_cast<uint32_t>(c) & m;
        }
        store(fmt, out, v);
    }
}

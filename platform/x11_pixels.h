// Pixel conversion for the X11 windows: 24-bit B, G, R pixels and 8-bit palette indexes
// turned into the server's own ZPixmap format (16, 24 or 32 bits per pixel, either byte
// order, any placement of the red, green and blue bits of a TrueColor visual of depth 15, 16,
// 24 or 30), so that the client-side image can go to the server with XPutImage as it is.
#pragma once
#include <cstddef>
#include <cstdint>

struct X11PIXFMT {
    int bytes_per_pixel;  // 2, 3 or 4
    int msb_first;        // 1: most significant byte first (MSBFirst), 0: LSBFirst
    int fast_bgrx;        // 1: 4 bytes B, G, R, 0 in memory, the common case copied directly
    int byte_channels;    // 1: every channel is one whole byte of the pixel (bytes can be blended alone)
    uint32_t mask[3];     // the red, green and blue bits of a pixel value
    uint32_t red[256];    // pixel bits of each 8-bit channel value, already shifted into place
    uint32_t green[256];
    uint32_t blue[256];
};

// Sets up `fmt` for images of a visual of `depth` (15, 16, 24 or 30) with `bits_per_pixel`
// (16, 24 or 32), `msb_first` and the visual's channel masks (within the low `depth` bits,
// one run of bits each). 1 when the format can be served, 0 when not.
int x11px_init(X11PIXFMT *fmt, int depth, int bits_per_pixel, int msb_first, unsigned long red_mask,
               unsigned long green_mask, unsigned long blue_mask);

// The pixel value of one colour.
inline uint32_t x11px_value(const X11PIXFMT *fmt, int r, int g, int b)
{
    return fmt->red[r & 255] | fmt->green[g & 255] | fmt->blue[b & 255];
}

// Converts `count` pixels: from B, G, R bytes at `src`, or from indexes into `palette`
// (B, G, R, reserved entries), to `count` pixels at `dst`.
void x11px_put_bgr(const X11PIXFMT *fmt, unsigned char *dst, const unsigned char *src, int count);
void x11px_put_index(const X11PIXFMT *fmt, unsigned char *dst, const unsigned char *src, int count,
                     const unsigned char palette[256][4]);

// Blends `count` pixels of two rows in this format channel by channel: out = a + (b - a) *
// t / 256 (t 0 to 256). For formats whose channels are not whole bytes (16 and 30 bits).
void x11px_blend(const X11PIXFMT *fmt, unsigned char *out, const unsigned char *a, const unsigned char *b,
                 size_t count, int t);

// Pixel conversion for the X11 window: 24-bit B, G, R pixels and 8-bit palette indexes
// turned into the server's own ZPixmap format (24 or 32 bits per pixel, either byte order,
// any placement of the red, green and blue bits), so that the client-side image can go to
// the server with XPutImage as it is.
#pragma once
#include <cstdint>

struct X11PIXFMT {
    int bytes_per_pixel;  // 3 or 4
    int msb_first;        // 1: most significant byte first (MSBFirst), 0: LSBFirst
    int fast_bgrx;        // 1: 4 bytes B, G, R, 0 in memory, the common case copied directly
    uint32_t red[256];    // pixel bits of each 8-bit channel value, already shifted into place
    uint32_t green[256];
    uint32_t blue[256];
};

// Sets up `fmt` for images with `bits_per_pixel` (24 or 32), `msb_first` and the visual's
// channel masks (of a depth-24 visual: within the low 24 bits, one run of bits each). 1 when
// the format can be served, 0 when not.
int x11px_init(X11PIXFMT *fmt, int bits_per_pixel, int msb_first, unsigned long red_mask,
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

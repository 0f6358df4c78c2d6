// The in-memory bitmap: an 8-bit (palette) or 24-bit picture in one of two layouts.
#pragma once
#include <cstdint>

enum : int32_t {
    BMP_TYPE_TOPDOWN = 0, // top row first, rows unpadded, R, G, B
    BMP_TYPE_WINDIB = 1,  // bottom row first, rows padded to 4 bytes, B, G, R
};

struct BMPIMAGE {
    int32_t red[256];
    int32_t green[256];
    int32_t blue[256];
    unsigned char *data;
    int32_t width;
    int32_t height;
    int32_t bpp;
    int32_t size_allocated;
    int32_t type;
};

void bmp_init(BMPIMAGE *bmp);
void bmp_set_type(BMPIMAGE *bmp, int type);
int bmp_alloc(BMPIMAGE *bmp);
void bmp_free(BMPIMAGE *bmp);
int bmp_bytewidth(const BMPIMAGE *bmp);
int bmp_copy(BMPIMAGE *dest, const BMPIMAGE *src);

// A record that owns its buffer: set up empty (all zero, then bmp_init, in the layout given)
// and its buffer released at the end of its scope.
struct BmpRecord {
    BMPIMAGE bmp{};
    explicit BmpRecord(int type = BMP_TYPE_TOPDOWN) { bmp_init(&bmp); bmp_set_type(&bmp, type); }
    BmpRecord(const BmpRecord &) = delete;
    BmpRecord &operator=(const BmpRecord &) = delete;
    ~BmpRecord() { bmp_free(&bmp); }
    BMPIMAGE *get() { return &bmp; }
    BMPIMAGE *operator->() { return &bmp; }
};

// The grey ramp for 8-bit grey pictures: palette entry i is (i, i, i).
void bmp_set_grey_palette(BMPIMAGE *bmp);
// Sets the record up for a decoded picture of width x height: 8-bit with the grey ramp when
// `grey`, else 24-bit. The buffer is not touched (bmp_alloc sizes it).
void bmp_set_picture(BMPIMAGE *bmp, int32_t width, int32_t height, bool grey);

// Exchanges bytes 0 and 2 of each of `count` three-byte pixels (R, G, B <-> B, G, R).
void bmp_swap_red_blue(unsigned char *pixels, int64_t count);

// Buffer size the growth rule asks for: padded row length x height for 8 or 24 bits.
// -1 for another depth, a negative width or height, or a size that does not fit in the
// record's signed 32-bit capacity (a hostile file can claim 100000 x 100000 pixels).
int64_t bmp_needed_size(int32_t width, int32_t height, int32_t bpp);
// The growth rule for a buffer of `needed` bytes (see bmp_alloc). 1 success, 0 failure.
int bmp_grow(BMPIMAGE *bmp, int64_t needed);

// One decoder run for the picture fuzz targets: the input as a file of the given name, read by
// bmp_read into both record layouts (alternately) and asked for its size by bmp_info; then, where
// its format has them, its reduced-size decoding and its decoding of a rectangle alone, at a
// scale and a rectangle the input's size chooses.
#pragma once
#include <cstdlib>

#include "bmp/bmp.h"
#include "decode/bmp_read.h"
#include "decode/picture_formats.h"
#include "fuzz_util.h"

namespace fz {

// Every byte of a picture decoded must be there: touch the first and the last.
inline void touch_pixels(const BMPIMAGE &bmp)
{
    const int64_t bytes = bmp_needed_size(bmp.width, bmp.height, bmp.bpp);
    if (bytes < 0 || bytes > bmp.size_allocated) std::abort();
    if (bytes > 0) {
        volatile unsigned char first = bmp.data[0], last = bmp.data[bytes - 1];
        (void)first;
        (void)last;
    }
}

inline void read_smaller(const char *path, size_t size)
{
    const PictureFormat *format = decode_format_for_name(path);
    if (format == nullptr) return;
    const int eighths = 1 + static_cast<int>(size % 8);
    if (format->read_scaled != nullptr) {
        BMPIMAGE bmp;
        bmp_init(&bmp);
        if (format->read_scaled(&bmp, path, eighths) == 0 && bmp.data != nullptr) touch_pixels(bmp);
        bmp_free(&bmp);
    }
    if (format->read_part != nullptr) {
        BMPIMAGE bmp;
        bmp_init(&bmp);
        bmp_set_type(&bmp, (size & 2) ? BMP_TYPE_WINDIB : BMP_TYPE_TOPDOWN);
        const int s = static_cast<int>(size % 97);
        BmpPart part{s % 13, s % 7, 1 + s, 1 + s / 2, 0, 0};
        if (format->read_part(&bmp, path, eighths, &part, nullptr) == 0) {
            if (bmp.data == nullptr || bmp.width != part.width || bmp.height != part.height ||
                part.left + part.width > part.whole_width || part.top + part.height > part.whole_height)
                std::abort();
            touch_pixels(bmp);
        }
        bmp_free(&bmp);
    }
}

inline void read_picture(const char *name, const uint8_t *data, size_t size)
{
    std::string path = write(name, data, size);
    BMPIMAGE bmp;
    bmp_init(&bmp);
    bmp_set_type(&bmp, (size & 1) ? BMP_TYPE_WINDIB : BMP_TYPE_TOPDOWN);
    if (bmp_read(&bmp, path.c_str(), nullptr) == 0) touch_pixels(bmp);
    bmp_free(&bmp);
    int w = 0, h = 0, bits = 0;
    bmp_info(path.c_str(), &w, &h, &bits, nullptr);
    read_smaller(path.c_str(), size);
}

} // namespace fz

// One decoder run for the picture fuzz targets: the input as a file of the given name, read by
// bmp_read into both record layouts (alternately) and asked for its size by bmp_info.
#pragma once
#include "bmp/bmp.h"
#include "decode/bmp_read.h"
#include "fuzz_util.h"

namespace fz {

inline void read_picture(const char *name, const uint8_t *data, size_t size)
{
    std::string path = write(name, data, size);
    BMPIMAGE bmp;
    bmp_init(&bmp);
    bmp_set_type(&bmp, (size & 1) ? BMP_TYPE_WINDIB : BMP_TYPE_TOPDOWN);
    if (bmp_read(&bmp, path.c_str(), nullptr) == 0) {
        // Every byte of a picture read must be there: touch the first and the last.
        const int64_t bytes = bmp_needed_size(bmp.width, bmp.height, bmp.bpp);
        if (bytes < 0 || bytes > bmp.size_allocated) std::abort();
        if (bytes > 0) {
            volatile unsigned char first = bmp.data[0], last = bmp.data[bytes - 1];
            (void)first;
            (void)last;
        }
    }
    bmp_free(&bmp);
    int w = 0, h = 0, bits = 0;
    bmp_info(path.c_str(), &w, &h, &bits, nullptr);
}

} // namespace fz

// One run of a reader of codecs/ for its fuzz target: the input as a file, its size reading
// (with and without its metadata), then its decoding into both record layouts (alternately),
// and the EXIF block it kept read by the EXIF reader. Pictures are held to the fuzz runs'
// pixel limit (fuzz_util.h).
#pragma once
#include "bmp/bmp.h"
#include "codecs/codecs.h"
#include "exif/exif.h"
#include "fuzz_util.h"

namespace fz {

using CodecProbe = int (*)(const char *, CodecsInfo *, CodecsMeta *, FILE *);
using CodecRead = int (*)(BMPIMAGE *, const char *, CodecsMeta *, FILE *);

inline void read_codec(const char *name, const uint8_t *data, size_t size, CodecProbe probe, CodecRead read)
{
    const std::string path = write(name, data, size);
    CodecsInfo info;
    probe(path.c_str(), &info, nullptr, nullptr);
    CodecsMeta meta;
    probe(path.c_str(), &info, &meta, nullptr);
    BmpRecord rec((size & 1) ? BMP_TYPE_WINDIB : BMP_TYPE_TOPDOWN);
    if (read(rec.get(), path.c_str(), &meta, nullptr) == CODECS_OK) {
        // Every byte of a picture read must be there: touch the first and the last.
        const int64_t bytes = bmp_needed_size(rec->width, rec->height, rec->bpp);
        if (bytes <= 0 || bytes > rec->size_allocated || rec->bpp != 24) std::abort();
        volatile unsigned char first = rec->data[0], last = rec->data[bytes - 1];
        (void)first;
        (void)last;
        EXIFINFO exif{};
        exif_read_tiff(&exif, meta.exif);
        if (exif.orientation < 0 || exif.orientation > 8) std::abort();
    }
}

} // namespace fz

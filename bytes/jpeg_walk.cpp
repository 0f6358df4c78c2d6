/*
 * Walks a JPEG's segments one at a time through the caller's FdReader. jpeg_walk_next leaves the
 * reader at the first byte of the body, and the caller must consume exactly that body before
 * asking for the next segment. jpeg_write_head rebuilds a segment's head from the fields kept in
 * JpegSegment.
 */
#include "bytes/jpeg_walk.h"

#include <cstring>

#include "bytes/byte_order.h"

JpegStart jpeg_walk_start(FdReader &src, unsigned *first)
{
    unsigned char soi[2];
    if (src.read(soi, 2) < 2) return JpegStart::short_file;
    *first = bytes_be16(soi);
    return *first == JPEG_MARKER_SOI ? JpegStart::ok : JpegStart::not_jpeg;
}

bool jpeg_walk_next(FdReader &src, JpegSegment *seg)
{
    unsigned char byte;
    if (src.read(&byte, 1) < 1 || byte != 0xFF) return false;
    seg->fill = 0;
    // FF FF FF E1 gives fill 2 and marker 0xFFE1.
    for (;;) {
        if (src.read(&byte, 1) < 1) return false;
        if (byte != 0xFF) break;
        ++seg->fill;
    }
    unsigned char length[2];
    if (src.read(length, 2) < 2) return false;
    seg->marker = 0xFF00u | byte;
    seg->length = bytes_be16(length);
    return true;
}

// The length is tested first because body() gives 0 for a length below 2, and a skip of 0
// succeeds.
bool jpeg_walk_skip(FdReader &src, const JpegSegment &seg) { return seg.length >= 2 && src.skip(seg.body()); }

bool jpeg_write_head(int out, const JpegSegment &seg)
{
    unsigned char fill[256];
    std::memset(fill, 0xFF, sizeof fill);
    for (uint32_t left = seg.fill; left > 0;) {
        const uint32_t n = left < sizeof fill ? left : sizeof fill;
        if (!fd_write_all(out, fill, n)) return false;
        left -= n;
    }
    const unsigned char head[4] = {0xFF, static_cast<unsigned char>(seg.marker), static_cast<unsigned char>(seg.length >> 8),
                                   static_cast<unsigned char>(seg.length)};
    return fd_write_all(out, head, sizeof head);
}

// The date a picture was taken: the DateTimeOriginal (0x9003) of the Exif sub-directory,
// and how the camera held it: the Orientation (0x0112) of IFD0, read from the raw bytes of
// a JPEG file's first APP1 segment.
#pragma once
#include <cstdint>
#include <ctime>
#include <memory>
#include <string_view>

struct EXIFINFO {
    struct tm date_taken; // local time; year field 0 while no date has been taken
    int orientation;      // 1 to 8 as the camera wrote it; 0 while none has been read
};

// The turn, in degrees counter-clockwise, that shows a picture of this EXIF orientation
// upright: 3 gives 180, 6 gives 270, 8 gives 90; the mirrored orientations take the turn
// nearest to theirs without the mirror (2: 0, 4: 180, 5: 270, 7: 90); anything else 0.
int exif_orientation_turn(int orientation);

// A picture's EXIF block, read into memory, and the state of the walk over it. Offsets of
// the walk count from the block's first byte; the file offsets are kept for callers.
struct EXIFSTREAM {
    unsigned char *block; // the APP1 segment's body as far as the file holds it
    uint32_t block_size;  // bytes in `block` (at most 65533)
    long body_start;      // file offset of the APP1 body
    long tiff_start;      // file offset of the TIFF header: the base of the main walk's offsets
    long app1_end;        // file offset just after the APP1 segment: nothing past it is read
    uint64_t base;        // base of the walk under way (moves for maker notes), in the block
    uint64_t position;    // the next directory entry, in the block
    int exif_followed;    // the Exif sub-directory pointer has been followed once
    int nested_walks;     // maker-note walks started so far
};

// Not 0 when `path` holds a usable DateTimeOriginal (after 1970), now in `record`. The
// orientation is read either way (0 when the file has none).
int exif_read(EXIFINFO *record, const char *path);
// The same for an EXIF block given as bytes from any container (a HEIF Exif item, a WebP
// EXIF chunk, a JPEG XL Exif box): the TIFF block from its byte-order mark ("II" or "MM") on,
// or the same after "Exif\0\0". Offsets count from the TIFF header; nothing outside the bytes is read.
int exif_read_tiff(EXIFINFO *record, std::string_view tiff);
// Opens `path` (with fopen's `mode`) and reads its EXIF block; the stream stands at IFD0's
// first entry. The segments before it are walked by the rules in bytes/jpeg_walk.h.
// Sets `big_endian` (1 for "MM", 0 for "II") and `end` (file offset after the APP1
// segment). Gives nullptr when the file is not a JPEG or its first APP1 is no EXIF block.
EXIFSTREAM *exif_open(const char *path, const char *mode, int *big_endian, long *end);
// Walks directory entries from the stream's position up to `end`; depth 0 for the main walk.
void exif_read_stream(EXIFINFO *record, EXIFSTREAM *stream, int big_endian, long end, int depth);
// Frees the stream; sets *stream to nullptr.
void exif_close(EXIFSTREAM **stream);

// An open EXIF stream, closed at the end of its scope.
struct ExifStreamCloser {
    void operator()(EXIFSTREAM *stream) const { exif_close(&stream); }
};
using ExifStreamHandle = std::unique_ptr<EXIFSTREAM, ExifStreamCloser>;

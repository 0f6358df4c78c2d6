// The one walk over the segments in front of a JPEG file's picture data, shared by the
// comment reader, the comment rewriter and the EXIF reader.
//
// A segment is FF, a marker code, a two-byte length (high byte first) that counts itself but
// not the marker, and length - 2 bytes of body. The rules for damaged files, the same for
// every reader:
// - FF bytes in front of a marker are fill bytes (the JPEG standard allows any number); they
//   are stepped over and counted, so that a copy can keep them.
// - A byte other than FF where a marker must begin ends the walk: what follows is not a
//   segment, and walking on would take picture data for segments.
// - A length below 2 can't be stepped over (the length counts its own two bytes): the
//   segment is handed out, and stepping over it ends the walk.
// - A body that runs past the end of the file ends the walk when it is stepped over.
#pragma once
#include <cstdint>

#include "bytes/fd_reader.h"

inline constexpr unsigned JPEG_MARKER_SOI = 0xFFD8;
inline constexpr unsigned JPEG_MARKER_SOS = 0xFFDA;
inline constexpr unsigned JPEG_MARKER_COM = 0xFFFE;
inline constexpr unsigned JPEG_MARKER_APP1 = 0xFFE1;

struct JpegSegment {
    unsigned marker = 0; // with its FF: 0xFFFE a comment, 0xFFDA the start of scan
    unsigned length = 0; // the length field
    uint32_t fill = 0;   // FF fill bytes that stood before the marker
    // Bytes of body; none for a length below 2.
    uint32_t body() const { return length >= 2 ? length - 2 : 0; }
};

enum class JpegStart { ok, short_file, not_jpeg };
// Reads the start-of-image marker. `first` gets the first two bytes as one number (high byte
// first) when there are two.
JpegStart jpeg_walk_start(FdReader &src, unsigned *first);

// Reads the next segment's marker and length. False at the end of the walk: the file ended,
// or no marker stood where one must.
bool jpeg_walk_next(FdReader &src, JpegSegment *seg);

// Steps over the body of `seg`. False when that ends the walk: a length below 2, or a body
// running past the end of the file.
bool jpeg_walk_skip(FdReader &src, const JpegSegment &seg);

// Writes the fill bytes, marker and length of `seg` as they stood in the file.
bool jpeg_write_head(int out, const JpegSegment &seg);

// What a file of today's photo formats (HEIF and AVIF, WebP, JPEG XL) holds beside its pixels,
// read from its container by the format's own library without decoding the picture: for the
// copies that carry a photo's metadata (meta/), and the colour profile for its colours.
#pragma once
#include <string>
#include <string_view>

#include "codecs/codecs.h"

// Whether a file's first bytes (at least 12) are of one of these formats.
bool codecs_is_photo_head(std::string_view head);

// The EXIF block, XMP packet and ICC profile of a file's bytes, by its format (the first bytes
// tell it). CODECS_OK, with *meta empty of what the file does not hold; CODECS_NOT_DECODED for
// bytes of none of these formats or a container its library can't read (*meta then empty).
int codecs_meta_of_bytes(std::string_view bytes, CodecsMeta *meta);

// The same for an open file, read from its position to its end (a regular file).
// CODECS_CANNOT_OPEN or CODECS_NO_MEMORY when it can't be read.
int codecs_meta_of_fd(int fd, CodecsMeta *meta);

// The ICC profile embedded in a picture file of one of these formats, as its bytes; empty when
// it holds none, can't be read or is of another format.
std::string codecs_icc_profile(const char *name);

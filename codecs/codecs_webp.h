// WebP pictures through libwebp: still pictures, and the first frame of an animation (through
// its demultiplexer and animation decoder). Transparency over white; an EXIF orientation is not
// applied here (the EXIF block is given, and applies as for a JPEG).
#pragma once
#include <cstdio>
#include <string_view>

#include "bmp/bmp.h"
#include "codecs/codecs.h"

// Whether a file's first bytes (at least 12) are a RIFF file of the WebP form.
bool codecs_is_webp_head(std::string_view head);

// The picture's (or animation's canvas) size from the file's first chunks, without decoding;
// with `meta` not null the whole file is read for its EXIF and ICCP chunks. CODECS_OK or a
// negative CODECS_ code, with one line naming the format on `msg` (none without).
int codecs_webp_probe(const char *name, CodecsInfo *info, CodecsMeta *meta, FILE *msg);

// Decodes the picture (an animation's first frame) into the record, 24-bit in its layout,
// refused before decoding beyond the pixel limit. `meta` (may be null) receives the EXIF block
// and ICC profile, `oriented` false. CODECS_OK or a negative code (the record then as it was).
int codecs_webp_read_meta(BMPIMAGE *bmp, const char *name, CodecsMeta *meta, FILE *msg);

// The decoding of an open file from its position, saying nothing: for decoding ahead of time.
// CODECS_OK or a negative code.
int codecs_webp_read_quiet(BMPIMAGE *bmp, FILE *file);

// What a file's bytes hold beside the picture (its EXIF, XMP and ICCP chunks), through the
// demultiplexer without decoding. CODECS_OK or CODECS_NOT_DECODED (a file it can't read whole);
// nothing is said.
int codecs_webp_meta(std::string_view bytes, CodecsMeta *meta);

// The forms the table of formats names: the size (bits 24) and the decoding.
int codecs_webp_info(const char *name, int *width, int *height, int *bits, FILE *msg);
int codecs_webp_read(BMPIMAGE *bmp, const char *name, FILE *msg);

// Decodes a still picture at `eighths` / 8 of its size (1 to 8, each side rounded up) by
// libwebp's own scaling while decoding; an animation's first frame at full size. Saying nothing.
// CODECS_OK or a negative code.
int codecs_webp_read_scaled(BMPIMAGE *bmp, const char *name, int eighths);
// The same on an open file from its position, for decoding ahead of time.
int codecs_webp_read_quiet_scaled(BMPIMAGE *bmp, FILE *file, int eighths);

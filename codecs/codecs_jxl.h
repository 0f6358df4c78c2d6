// JPEG XL pictures through libjxl: the picture turned as the file means it (libjxl applies the
// orientation of the codestream, where cjxl puts a JPEG's EXIF orientation), transparency over
// white, samples of more than 8 bits brought to 8 with rounding; an animation's first frame.
#pragma once
#include <cstdio>
#include <string_view>

#include "bmp/bmp.h"
#include "codecs/codecs.h"

// Whether a file's first bytes are a JPEG XL codestream or container.
bool codecs_is_jxl_head(std::string_view head);

// The picture's size from the codestream's header (libjxl's basic information), without
// decoding; with `meta` not null also the Exif box before the codestream and the ICC profile.
// CODECS_OK or a negative CODECS_ code, with one line naming the format on `msg`.
int codecs_jxl_probe(const char *name, CodecsInfo *info, CodecsMeta *meta, FILE *msg);

// Decodes the picture into the record, 24-bit in its layout, refused before decoding beyond the
// pixel limit. `meta` (may be null) receives the EXIF block and ICC profile, `oriented` true.
// CODECS_OK or a negative code (the record then as it was).
int codecs_jxl_read_meta(BMPIMAGE *bmp, const char *name, CodecsMeta *meta, FILE *msg);

// The decoding of an open file from its position, saying nothing: for decoding ahead of time.
// CODECS_OK or a negative code.
int codecs_jxl_read_quiet(BMPIMAGE *bmp, FILE *file);

// What a file's bytes hold beside the picture (its Exif and xml boxes, compressed or not, and
// its ICC profile), without decoding the frames. CODECS_OK or a negative code; nothing is said.
int codecs_jxl_meta(std::string_view bytes, CodecsMeta *meta);

// The forms the table of formats names: the size (bits 24) and the decoding.
int codecs_jxl_info(const char *name, int *width, int *height, int *bits, FILE *msg);
int codecs_jxl_read(BMPIMAGE *bmp, const char *name, FILE *msg);

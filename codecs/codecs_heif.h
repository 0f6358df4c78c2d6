// HEIC/HEIF and AVIF pictures through libheif (HEVC by libde265, AV1 by dav1d or aom): the
// primary image (not a thumbnail, depth map or auxiliary image), a grid assembled whole, the
// container's turns (irot, imir, clap) applied, 10- and 12-bit samples brought to 8 bits.
#pragma once
#include <cstdio>
#include <string_view>

#include "bmp/bmp.h"
#include "codecs/codecs.h"

// Whether a file's first bytes (at least 12) are an ISO box file of a HEIF or AVIF brand.
bool codecs_is_heif_head(std::string_view head);
// "AVIF" for a file of an AVIF brand, else "HEIF": the name its messages give.
const char *codecs_heif_format_name(std::string_view head);

// The primary image's size from the container's boxes, without decoding any pixels; its EXIF
// block and ICC profile into `meta` when it is not null. CODECS_OK or a negative CODECS_ code,
// with one line naming the format on `msg` (none without).
int codecs_heif_probe(const char *name, CodecsInfo *info, CodecsMeta *meta, FILE *msg);

// Decodes the primary image into the record (24-bit in its layout), transparency over white.
// The picture is refused before decoding when it is beyond the pixel limit. `meta` (may be
// null) receives the EXIF block and ICC profile, and `oriented` true. CODECS_OK or a negative
// code (the record then as it was), with one line naming the format on `msg`.
int codecs_heif_read_meta(BMPIMAGE *bmp, const char *name, CodecsMeta *meta, FILE *msg);

// The decoding of an open file from its position, saying nothing: for decoding ahead of time.
// CODECS_OK or a negative code.
int codecs_heif_read_quiet(BMPIMAGE *bmp, FILE *file);

// What the primary image of a file's bytes holds beside its pixels (its EXIF block, XMP packet
// and ICC profile), from the container's boxes without decoding. CODECS_OK or a negative code;
// nothing is said.
int codecs_heif_meta(std::string_view bytes, CodecsMeta *meta);

// The primary image's EXIF block alone (meta->exif; `oriented` true), from the container's boxes
// as cheaply as a JPEG's APP1 segment is read: for the date taken of every picture gathered.
// CODECS_OK or a negative code; nothing is said.
int codecs_heif_exif(const char *name, CodecsMeta *meta);

// The forms the table of formats names: the size (bits 24, from the container's boxes without
// libheif where they tell it simply) and the decoding.
int codecs_heif_info(const char *name, int *width, int *height, int *bits, FILE *msg);
int codecs_heif_read(BMPIMAGE *bmp, const char *name, FILE *msg);

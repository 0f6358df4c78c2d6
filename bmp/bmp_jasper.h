// Pictures of the formats the component-image decoder knows (JPEG 2000, PNM), read into a
// BMPIMAGE: one component gives 8-bit grey, three or more give 24-bit colour from the
// first three.
#pragma once
#include <cstdio>

#include "bmp/bmp.h"

// Results of bmp_jasper_read with a record (-1, a library that can't be set up, does not arise:
// the decoders need no set-up).
enum : int {
    BMP_JASPER_OK = 0,
    BMP_JASPER_CANNOT_OPEN = -2,
    BMP_JASPER_UNKNOWN_FORMAT = -3,
    BMP_JASPER_CANNOT_DECODE = -4,
    BMP_JASPER_COMPONENT_COUNT = -5,        // two components or none
    BMP_JASPER_NO_MEMORY = -6,              // no memory for the record
    BMP_JASPER_COMPONENT_SIZES = -7,        // components of different sizes
    BMP_JASPER_NO_SAMPLE_MEMORY = -8,       // no memory for a component's samples
    BMP_JASPER_CANNOT_READ_COMPONENT = -9,
};

// With a record: decodes `name` into it; 0 success, or (-1, a library that can't be set up,
// does not arise: the decoders need no set-up)
//   -2 the file can't be opened, -3 format not identified,
//   -4 the file can't be decoded, -5 two components or none, -6 no memory for the record,
//   -7 components of different sizes, -8 no memory for a component's samples,
//   -9 a component can't be read.
// Without a record: only identifies the file; its format number (>= 0) or a negative code.
// Messages go to `msg` when it is not null.
int bmp_jasper_read(BMPIMAGE *bmp, const char *name, FILE *msg);

// The size of a picture of a format the decoder knows, from its header alone: width and height
// of its first component, and 8 bits for one component, 24 for three or more (each output
// optional). 0 success; -2 can't open, -3 format not identified, -4 the header can't be read
// (or the file can't hold the picture it describes), -5 two components or none, -7 components
// of different sizes, with the messages of bmp_jasper_read.
int bmp_jasper_info(const char *name, int *width, int *height, int *bits, FILE *msg);

// Decodes `name` at a reduced size where its format has one (JPEG 2000: OpenJPEG's
// resolution reduction, the largest that keeps at least `eighths` / 8 of each side, at most a
// quarter of each side; PNM at
// full size), saying nothing. The results of bmp_jasper_read.
int bmp_jasper_read_scaled(BMPIMAGE *bmp, const char *name, int eighths);

// PNG decoding into a BMPIMAGE through libpng, and a PNG file's size and depth.
#pragma once
#include <cstdio>

#include "bmp/bmp.h"

// Results of the PNG reader.
enum : int {
    BMP_PNG_OK = 0,
    BMP_PNG_CANNOT_OPEN = -1,
    BMP_PNG_NOT_PNG = -2,         // no PNG signature (or input from memory asked for)
    BMP_PNG_NO_READ_STRUCT = -3,  // the library's read structure can't be made
    BMP_PNG_NO_INFO_STRUCT = -4,  // its info structure can't be made
    BMP_PNG_NO_END_STRUCT = -5,   // its end info structure can't be made
    BMP_PNG_LIBRARY_ERROR = -6,   // the library reported an error
    BMP_PNG_NO_MEMORY = -7,       // no memory for the pixel buffer
    BMP_PNG_NO_ROW_MEMORY = -8,   // no memory for the row pointers
    BMP_PNG_TOO_LARGE = BMP_PNG_NO_MEMORY, // beyond the pixel limit: refused as a buffer that can't be had
};

// Decodes the PNG file `name` into `bmp` (8-bit grey or palette, or 24-bit in the record's
// layout). A picture with transparency (an alpha channel or a transparency chunk) is put over
// white and always becomes 24-bit. 0 success, -1 the file can't be opened, else the result of bmp_read_png_stream.
// Messages go to `msg` when it is not null.
int bmp_read_png(BMPIMAGE *bmp, const char *name, FILE *msg);

// Decodes the PNG file open for binary reading at its start in `file`; `source` must be 0
// (the stream; reading from memory is not offered). The file is left open.
// 0 success; -2 not a PNG file (record untouched); -3/-4/-5 the library's structures can't
// be created; -6 the library reported an error (the record's buffer is released);
// -7 no memory for the pixel buffer (old buffer kept); -8 no memory for the row pointers
// (buffer released).
int bmp_read_png_stream(BMPIMAGE *bmp, FILE *file, int source, FILE *msg);

// Width, height and bits per pixel (8 for grey and palette files without transparency, 24 for
// the others) of a PNG file, each output optional. 0 success, -1 .. -6 as for the readers.
int bmp_png_info(const char *name, int *width, int *height, int *bits, FILE *msg);

// Writing a bitmap out as a JPEG file (through libjpeg) or a PNG file (through libpng).
// Both depths and both layouts are written as they look: top row first, R, G, B; 8-bit
// pictures through their palette.
#pragma once
#include <cstdio>
#include <string_view>

#include "bmp/bmp.h"

// Results of the writers.
enum : int {
    BMP_WRITE_OK = 0,
    BMP_WRITE_NO_PIXELS = -1,     // the record holds no 8- or 24-bit pixels
    BMP_WRITE_LIBRARY_ERROR = -2, // the library reported an error, e.g. a write that failed
    BMP_WRITE_NO_MEMORY = -3,
};

// Writes the picture as a baseline colour JPEG of the given quality (taken as 1 to 100) at the
// stream's position. 0 success; -1 the record holds no 8- or 24-bit pixels; -2 the library
// reported an error (its message is on standard error), e.g. a write that failed; -3 no memory.
int bmp_write_jpeg_stream(const BMPIMAGE *bmp, FILE *stream, int quality);

// Writes the picture as an 8-bit RGB PNG at the stream's position, with the colour profile
// `icc` in its iCCP chunk when one is given (an RGB profile; another is left out, the PNG
// being RGB). 0 success; -1 no pixels; -2 the library reported an error; -3 no memory.
int bmp_write_png_stream(const BMPIMAGE *bmp, FILE *stream, std::string_view icc = {});

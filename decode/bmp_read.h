// Picture files into a BMPIMAGE, and their size and depth, by the reader the table of formats
// (decode/picture_formats.h) gives for the file: by the name's extension, else by the file's
// first bytes. Uncompressed 8-bit and 24-bit Windows BMP files are read here.
#pragma once
#include <cstdio>

#include "bmp/bmp.h"

// Settings of the PostScript/PDF rule: the page read (0 or less: page 1) and the resolution
// in dots per inch. Nothing in the program changes them.
extern int zyqbmp_pageno;  // -1
extern double zyqbmp_dpi;  // 150

// Results of the BMP file reader (bmp_read for BMP files, and bmp_bmp_info).
enum : int {
    BMP_READ_OK = 0,
    BMP_READ_CANNOT_OPEN = -1,
    BMP_READ_TOO_SMALL = -2,         // too small for the header (and palette)
    BMP_READ_HEADER_UNREADABLE = -3,
    BMP_READ_TOO_SHORT = -4,         // shorter than its pixels
    BMP_READ_NO_MEMORY = -5,
    BMP_READ_NO_PALETTE = -6,        // the palette can't be read
    BMP_READ_PREMATURE_END = -7,     // the pixels end early (the buffer is then released)
    BMP_READ_NOT_POSITIVE = -8,      // width or height not positive
    BMP_READ_BAD_DEPTH = -9,         // bit count neither 8 nor 24
    BMP_READ_TOO_LARGE = BMP_READ_NO_MEMORY, // beyond the pixel limit: refused as a record that can't be had
};

// Reads the picture into the record (initialised; its layout kept). Messages go to `stream`
// only when one is given. A file read as BMP whose name gives no format is read after the
// warning "Warning:  file NAME has no extension.  Treating as BMP file.". 0 success; for
// BMP files -1 can't open, -2 too small for the header (and palette), -3 header unreadable,
// -4 shorter than its pixels, -5 no memory, -6 palette unreadable, -7 premature end of the
// pixels (the buffer is then released), -8 width or height not positive, -9 bit count
// neither 8 nor 24; other formats give their decoder's codes.
int bmp_read(BMPIMAGE *bmp, const char *name, FILE *stream);

// Width, height and bits per pixel of a picture file, by the reader bmp_read would choose,
// without decoding it where the format allows (a PostScript, EPS or PDF page is rendered to
// be measured); outputs may be null. The size is the one bmp_read gives, or the call fails
// with that reader's negative code.
int bmp_info(const char *name, int *width, int *height, int *bits, FILE *stream);

// An 8-bit or 24-bit Windows BMP file into the record, with the codes of bmp_read for BMP files.
int bmp_bmp_read(BMPIMAGE *bmp, const char *name, FILE *stream);

// The BMP header's width, height and bit count, for a file that bmp_read could read as BMP.
// 0 success, -1 can't open, -2 shorter than a BMP header, -3 header unreadable, -4 shorter
// than its pixels, -8 width or height not positive, -9 bit count neither 8 nor 24.
int bmp_bmp_info(const char *name, int *width, int *height, int *bits, FILE *stream);

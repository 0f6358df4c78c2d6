// JPEG decoding through libjpeg into a BMPIMAGE, and the size and depth of a JPEG file.
#pragma once
#include <atomic>
#include <cstdio>

#include "bmp/bmp.h"

struct jpeg_common_struct;

// Results of the JPEG decoder.
enum : int {
    BMP_JPEG_OK = 0,
    BMP_JPEG_CANNOT_OPEN = -1,  // the file can't be opened (bmp_jpeg_info)
    BMP_JPEG_LIBRARY_ERROR = -2, // the library reported an error (its message is on standard error)
    BMP_JPEG_NO_MEMORY = -3,
    BMP_JPEG_TOO_LARGE = BMP_JPEG_LIBRARY_ERROR, // beyond the pixel limit, or far too large for its file
};

// Decodes the JPEG data at the stream's position into the record, full size, in the record's
// layout: 8-bit with the grey ramp for grey pictures, 24-bit otherwise (four-component CMYK
// and YCCK pictures are converted to RGB). The stream is neither opened nor closed here.
// 0 success (also when the library only warned, e.g. about a truncated file);
// -2 the library reported an error (its message is on standard error); -3 no memory.
int bmp_read_jpeg_stream(BMPIMAGE *bmp, FILE *stream);

// As bmp_read_jpeg_stream, at `eighths` / 8 of the full size (1 to 8; anything else is 8), each
// side rounded up, by libjpeg's scaling in the DCT: a picture far larger than it is to be shown
// never holds its full-size pixels.
int bmp_read_jpeg_stream_scaled(BMPIMAGE *bmp, FILE *stream, int eighths);

// The same at `eighths` / 8 of the full size (as bmp_read_jpeg_stream_scaled), saying nothing:
// for decoding ahead of time, where a message would come out of turn. -2 also when the library
// only warned (the caller decodes again the ordinary way, which gives the messages).
int bmp_read_jpeg_stream_quiet(BMPIMAGE *bmp, FILE *stream, int eighths = 8);

// A rectangle of a picture decoded at a reduced scale, in the pixels of that scale, and the
// size of the whole picture at it.
struct BmpPart {
    int left = 0, top = 0, width = 0, height = 0;
    int whole_width = 0, whole_height = 0;
};

// Decodes only the rows and columns of the JPEG at the stream's position that the rectangle
// `part` (left, top, width, height, in pixels of the picture at `eighths` / 8 of its size)
// asks for, by libjpeg-turbo's skipping of rows (jpeg_skip_scanlines) and cropping of columns
// (jpeg_crop_scanline): the pixels are those the same rectangle has in the whole picture decoded
// at that scale. `part` receives the rectangle decoded (the one asked for, cut at the
// picture's edges) and the whole picture's size at the scale.
// Quiet: the library's messages are not printed (a warning still gives the pixels it can).
// `cancel`, when given and set from another thread, stops the decoding early (-2). The same
// results as bmp_read_jpeg_stream, and -2 for a rectangle outside the picture.
int bmp_read_jpeg_stream_part(BMPIMAGE *bmp, FILE *stream, int eighths, BmpPart *part,
                              const std::atomic<bool> *cancel = nullptr);

// Width, height and bits per pixel (8 grey, 24 otherwise) of a JPEG file; each output may be
// null. 0 success, -1 the file can't be opened, -2 the library reported an error.
int bmp_jpeg_info(const char *name, int *width, int *height, int *bits);

// The error-exit hook installed on the library's error record: prints the library's message
// and jumps back to the decoding call. Never called directly.
[[noreturn]] void my_error_exit(jpeg_common_struct *cinfo);
// The library's messages (errors and warnings), one line each, on the calling thread's error
// stream (console_errors).
void bmp_jpeg_output_message(jpeg_common_struct *cinfo);

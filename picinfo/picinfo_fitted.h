// A picture read with its stored edits applied and fitted into a box of the screen: the
// reading a slideshow (or any program that shows pictures smaller than they are) makes.
// Pictures of a format with a reduced-size decoding in the table of formats (JPEG) are decoded
// at the smallest DCT scale that still covers the box after the crop, so a photo far larger
// than the screen never holds its full-size pixels.
#pragma once
#include <cstdio>

#include "bmp/bmp.h"
#include "picinfo/picinfo.h"

// The eighths (1 to 8) of the full size a JPEG of `width` x `height` pixels is decoded at so
// that, once cropped and turned as `pic` says, it still covers `box_w` x `box_h` when fitted
// whole (at most its own size when `enlarge` is 0). Every side rounded up, as libjpeg does.
int picinfo_fitted_eighths(const PICINFO *pic, int box_w, int box_h, int enlarge);

// Reads the picture `pic->path` (its `path` and `name` set) with its edits (comment and side
// file) into `pic`, applies them up to the turn (no caption, no sharpening) and fits the result
// whole into `box_w` x `box_h`, keeping its proportions, into `out` (an initialised record): a
// 24-bit top-down picture. Smaller pictures are enlarged to fit unless `enlarge` is 0. With
// `info_first` set the record's edits are read before decoding and a picture marked ignore is
// not decoded (*skipped = 1, out untouched) unless `include_ignored`. Messages go to `log`.
// 0 success, -1 the picture can't be read, -2 no memory for the fitted picture.
int picinfo_read_fitted(PICINFO *pic, BMPIMAGE *out, int box_w, int box_h, int enlarge, int include_ignored,
                        int *skipped, FILE *log);

// Completes `pic` from its file without decoding where the format allows (JPEG, PNG): the
// stored edits, the ignore mark, the picture's size. 0 done, -1 the picture can't be read.
int picinfo_read_info(PICINFO *pic, FILE *log);

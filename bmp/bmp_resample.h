// Resampling by exact area averaging: a real-valued window of a source bitmap becomes a
// new 24-bit top-down picture of a chosen size.
#pragma once
#include <cstdint>

#include "bmp/bmp.h"

// Resamples the window [x0, x1] x [y0, y1] of `src` (source pixel units, corners in any
// order, clamped to the picture) into `dest` (a different record), nx x ny pixels, 24-bit,
// BMP_TYPE_TOPDOWN. 0 success; -1 no memory; -2 empty window (or nothing to resample:
// no output pixels, or a source without 8- or 24-bit pixels).
int bmp_resample(BMPIMAGE *dest, const BMPIMAGE *src, double x0, double y0, double x1, double y1, int nx,
                 int ny);

// The same, the output rows split into `bands` bands (at most 8) resampled side by side on
// threads of their own, for a picture wanted soon: the pixels are the same as bmp_resample's.
// Each band takes the work memory bmp_resample takes.
int bmp_resample_bands(BMPIMAGE *dest, const BMPIMAGE *src, double x0, double y0, double x1, double y1, int nx,
                       int ny, int bands);

// Bytes of work memory bmp_resample takes for these arguments (besides the destination
// buffer); -2 when it would return -2, -1 when the size does not fit in 32 bits.
int64_t bmp_resample_work_size(const BMPIMAGE *src, double x0, double y0, double x1, double y1, int nx, int ny);

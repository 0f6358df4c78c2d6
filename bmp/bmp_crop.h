// Cutting a bitmap down to a rectangle in place, and a 3 x 3 sharpening filter.
#pragma once
#include "bmp/bmp.h"

// The record becomes the w x h picture at column x0, row y0 (from the top). A rectangle
// reaching outside the picture is clipped to it first; one that leaves nothing of the
// picture, or covers all of it, changes nothing. The buffer is kept as it is.
void bmp_crop(BMPIMAGE *bmp, int x0, int y0, int w, int h);
// dest := src sharpened (-0.1 around, 1.8 in the centre, cut off and renormalised at the
// borders), 24-bit in dest's layout. When dest's buffer can't be grown, dest is unchanged.
void bmp_sharpen(BMPIMAGE *dest, const BMPIMAGE *src);

// A 3 x 3 sharpening filter.
#pragma once
#include "bmp/bmp.h"

// dest := src sharpened (-0.1 around, 1.8 in the centre, cut off and renormalised at the
// borders), 24-bit in dest's layout. When dest's buffer can't be grown, dest is unchanged.
void bmp_sharpen(BMPIMAGE *dest, const BMPIMAGE *src);

// Cutting a bitmap down to a rectangle in place.
#pragma once
#include "bmp/bmp.h"

// The record becomes the w x h picture at column x0, row y0 (from the top). A rectangle
// reaching outside the picture is clipped to it first; one that leaves nothing of the
// picture, or covers all of it, changes nothing. The buffer is kept as it is.
void bmp_crop(BMPIMAGE *bmp, int x0, int y0, int w, int h);

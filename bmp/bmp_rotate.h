// Turning a bitmap by multiples of 90 degrees (counter-clockwise for positive angles),
// and mirroring it, in place, for 8- and 24-bit records of either layout.
#pragma once
#include "bmp/bmp.h"

// Turns by the nearest multiple of 90 degrees (45 rounds up, 315 rounds to no turn).
// 1, or the quarter turn's result.
int bmp_rotate_right_angle(BMPIMAGE *bmp, int angle);
// Quarter turn to the left / to the right. 1 success; 0 when memory can't be had or the
// depth is not 8 or 24, with the record unchanged.
int bmp_rotate_90(BMPIMAGE *bmp);
int bmp_rotate_270(BMPIMAGE *bmp);
// Mirrors left and right / top and bottom, without extra memory.
void bmp_flip_horizontal(BMPIMAGE *bmp);
void bmp_flip_vertical(BMPIMAGE *bmp);

// Drawing a bitmap record into the client area of a window at its own size: either layout,
// 8 or 24 bits per pixel.
#pragma once
#include <cstdint>

#include "bmp/bmp.h"

class WinWindow;

// The logical palette kept for 8-bit displays: version, number of entries, and each entry's
// red, green, blue and flags.
struct LOGPALETTE {
    uint16_t palVersion;
    uint16_t palNumEntries;
    unsigned char palPalEntry[256][4];
};

// Results of bmp_show_bmp.
enum : int {
    BMP_SHOW_DRAWN = 0,
    BMP_SHOW_CANNOT_DRAW = 4, // the window can't be drawn on (no window, no device context): nothing drawn
};
// Draws `bitmap` with its top-left corner at client position (x, y) of `window`. A 24-bit
// top-down record has its colour order swapped for the drawing and back afterwards: it leaves
// the call as it came.
int bmp_show_bmp(BMPIMAGE *bitmap, WinWindow *window, int x, int y);

// The palette kept for 8-bit displays: obtained once, filled from a bitmap's palette, freed.
int bmp8_win32_palette_init();
void bmp8_win32_palette_set(const BMPIMAGE *bitmap);
void bmp8_win32_palette_free();
// The palette record now (null before the first 8-bit display) and whether a palette
// "handle" has been made from it.
const LOGPALETTE *bmp8_win32_palette();
int bmp8_win32_palette_made();

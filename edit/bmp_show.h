// Drawing a bitmap record into the client area of a window at its own size: either layout,
// 8 or 24 bits per pixel.
#pragma once
#include <cstdint>

#include "bmp/bmp.h"

class WinWindow;

// A logical palette record: version, number of entries, and each entry's red, green, blue and
// flags.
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

// A logical palette for displays that show colours through a palette, made from an 8-bit
// bitmap's colours: its record (obtained once) and whether a palette has been made from it.
struct BMP8_PALETTE {
    LOGPALETTE *data = nullptr;
    int made = 0;
};
// Not called: bmp_show_bmp draws 8-bit bitmaps through their colour table, and the X11 displays
// the window runs on are TrueColor ones that need no palette. Kept as the display's named
// palette steps: obtain the record (version 0x300, 256 entries; 1, or 0 without memory), fill
// it from a bitmap's palette and make the palette, free it.
int bmp8_win32_palette_init(BMP8_PALETTE *palette);
void bmp8_win32_palette_set(BMP8_PALETTE *palette, const BMPIMAGE *bitmap);
void bmp8_win32_palette_free(BMP8_PALETTE *palette);

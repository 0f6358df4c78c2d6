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
// The palette kept for 8-bit displays: the record (null before the first 8-bit display) and
// whether a palette "handle" has been made from it. Freed with its holder.
struct Bmp8Palette {
    LOGPALETTE *data = nullptr;
    int made = 0;
    Bmp8Palette() = default;
    ~Bmp8Palette();
    Bmp8Palette(const Bmp8Palette &) = delete;
    Bmp8Palette &operator=(const Bmp8Palette &) = delete;
};

// Draws `bitmap` with its top-left corner at client position (x, y) of `window`. A 24-bit
// top-down record has its colour order swapped for the drawing and back afterwards: it leaves
// the call as it came. An 8-bit bitmap also fills `palette`, when one is given.
int bmp_show_bmp(BMPIMAGE *bitmap, WinWindow *window, int x, int y, Bmp8Palette *palette = nullptr);

// The palette kept for 8-bit displays: obtained once, filled from a bitmap's palette, freed.
int bmp8_win32_palette_init(Bmp8Palette *palette);
void bmp8_win32_palette_set(Bmp8Palette *palette, const BMPIMAGE *bitmap);
void bmp8_win32_palette_free(Bmp8Palette *palette);

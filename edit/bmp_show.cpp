#include "edit/bmp_show.h"

#include "bmp/bmp_tone.h"
#include "mem/zyq_mem.h"
#include "platform/window.h"

namespace {

// The colour table that goes with an 8-bit bitmap: B, G, R, reserved for each index.
unsigned char colour_table[256][4];

LOGPALETTE *bmp8_pal_data = nullptr;
// Stands for the palette handle made from bmp8_pal_data; a TrueColor display needs no real one.
int bmp8_palette = 0;

constexpr unsigned char PC_RESERVED = 0x01;

} // namespace

int bmp8_win32_palette_init()
{
    if (bmp8_pal_data != nullptr) return 1;
    if (!zyq_mem_alloc(&bmp8_pal_data, static_cast<int32_t>(sizeof(LOGPALETTE)))) return 0;
    bmp8_pal_data->palVersion = 0x300;
    bmp8_pal_data->palNumEntries = 256;
    bmp8_palette = 0;
    return 1;
}

void bmp8_win32_palette_set(const BMPIMAGE *bitmap)
{
    if (bmp8_pal_data == nullptr) return;
    for (int i = 0; i < 256; i++) {
        bmp8_pal_data->palPalEntry[i][0] = static_cast<unsigned char>(bitmap->red[i]);
        bmp8_pal_data->palPalEntry[i][1] = static_cast<unsigned char>(bitmap->green[i]);
        bmp8_pal_data->palPalEntry[i][2] = static_cast<unsigned char>(bitmap->blue[i]);
        bmp8_pal_data->palPalEntry[i][3] = PC_RESERVED;
    }
    bmp8_palette = 1;
}

void bmp8_win32_palette_free()
{
    bmp8_palette = 0;
    if (bmp8_pal_data != nullptr) zyq_mem_free(&bmp8_pal_data, "bmp8_win32_palette_free");
}

const LOGPALETTE *bmp8_win32_palette() { return bmp8_pal_data; }
int bmp8_win32_palette_made() { return bmp8_palette; }

int bmp_show_bmp(BMPIMAGE *bitmap, WinWindow *window, int x, int y)
{
    if (window == nullptr || !window->can_draw()) return BMP_SHOW_CANNOT_DRAW;
    if (bitmap->data == nullptr || bitmap->width <= 0 || bitmap->height <= 0) {
        window->update();
        return BMP_SHOW_DRAWN;
    }
    const int bytewidth = bmp_bytewidth(bitmap);
    const unsigned char *data = bitmap->data;
    if (bitmap->bpp == 8) {
        for (int i = 0; i < 256; i++) {
            colour_table[i][0] = static_cast<unsigned char>(bitmap->blue[i]);
            colour_table[i][1] = static_cast<unsigned char>(bitmap->green[i]);
            colour_table[i][2] = static_cast<unsigned char>(bitmap->red[i]);
            colour_table[i][3] = 0;
        }
        if (bmp8_win32_palette_init()) bmp8_win32_palette_set(bitmap);
        if (bitmap->type == BMP_TYPE_WINDIB) {
            // Bottom-up: the first stored row is the bottom row.
            window->draw_index_rows(x, y, bitmap->width, bitmap->height,
                                    data + static_cast<int64_t>(bitmap->height - 1) * bytewidth, -bytewidth,
                                    colour_table);
        } else {
            for (int r = 0; r < bitmap->height; r++)
                window->draw_index_rows(x, y + r, bitmap->width, 1, data + static_cast<int64_t>(r) * bytewidth, 0,
                                        colour_table);
        }
    } else if (bitmap->bpp == 24) {
        if (bitmap->type == BMP_TYPE_WINDIB) {
            window->draw_bgr_rows(x, y, bitmap->width, bitmap->height,
                                  data + static_cast<int64_t>(bitmap->height - 1) * bytewidth, -bytewidth);
        } else {
            // Top-down rows are R, G, B: swapped to B, G, R for the drawing, one row a call,
            // and swapped back so the record leaves as it came.
            bmp24_flip_rgb(bitmap);
            for (int r = 0; r < bitmap->height; r++)
                window->draw_bgr_rows(x, y + r, bitmap->width, 1, data + static_cast<int64_t>(r) * bytewidth, 0);
            bmp24_flip_rgb(bitmap);
        }
    }
    window->update();
    return BMP_SHOW_DRAWN;
}

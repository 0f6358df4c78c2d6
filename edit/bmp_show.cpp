/*
 * Puts a bitmap record on a window by handing its rows to the window's drawing calls from the top
 * of the picture down, whichever way the record stores them. 8-bit pixels go with a colour table
 * built for each call, 24-bit pixels go as B, G, R. The palette functions work apart from the
 * drawing and share only the palette record: it has to be obtained before it can be filled.
 */
#include "edit/bmp_show.h"

#include "bmp/bmp_tone.h"
#include "mem/zyq_mem.h"
#include "platform/window.h"

namespace {

constexpr unsigned char PC_RESERVED = 0x01;

} // namespace

int bmp8_win32_palette_init(BMP8_PALETTE *palette)
{
    // A record already held counts as success and is left as it is, `made` included, so a repeated
    // call allocates nothing.
    if (palette->data != nullptr) return 1;
    if (!zyq_mem_alloc(&palette->data, static_cast<int32_t>(sizeof(LOGPALETTE)))) return 0;
    palette->data->palVersion = 0x300;
    palette->data->palNumEntries = 256;
    palette->made = 0;
    return 1;
}

void bmp8_win32_palette_set(BMP8_PALETTE *palette, const BMPIMAGE *bitmap)
{
    // Without a record nothing is filled and `made` keeps its value.
    if (palette->data == nullptr) return;
    for (int i = 0; i < 256; i++) {
        palette->data->palPalEntry[i][0] = static_cast<unsigned char>(bitmap->red[i]);
        palette->data->palPalEntry[i][1] = static_cast<unsigned char>(bitmap->green[i]);
        palette->data->palPalEntry[i][2] = static_cast<unsigned char>(bitmap->blue[i]);
        palette->data->palPalEntry[i][3] = PC_RESERVED;
    }
    palette->made = 1;
}

void bmp8_win32_palette_free(BMP8_PALETTE *palette)
{
    palette->made = 0;
    if (palette->data != nullptr) zyq_mem_free(&palette->data, "bmp8_win32_palette_free");
}

int bmp_show_bmp(BMPIMAGE *bitmap, WinWindow *window, int x, int y)
{
    if (window == nullptr || !window->can_draw()) return BMP_SHOW_CANNOT_DRAW;
    // An empty picture still updates the window and counts as drawn.
    if (bitmap->data == nullptr || bitmap->width <= 0 || bitmap->height <= 0) {
        window->update();
        return BMP_SHOW_DRAWN;
    }
    const int bytewidth = bmp_bytewidth(bitmap);
    const unsigned char *data = bitmap->data;
    if (bitmap->bpp == 8) {
        // The colour table that goes with the bitmap: B, G, R, reserved for each index.
        unsigned char colour_table[256][4];
        for (int i = 0; i < 256; i++) {
            colour_table[i][0] = static_cast<unsigned char>(bitmap->blue[i]);
            colour_table[i][1] = static_cast<unsigned char>(bitmap->green[i]);
            colour_table[i][2] = static_cast<unsigned char>(bitmap->red[i]);
            colour_table[i][3] = 0;
        }
        // A negative stride walks the rows upwards in memory: with 3 rows of 8 bytes the drawing
        // starts at offset 16, then takes 8 and 0. The offset is multiplied in 64 bits so that a
        // large picture can't overflow an int.
        if (bitmap->type == BMP_TYPE_WINDIB) {
            // Bottom-up: the first stored row is the bottom row.
            window->draw_index_rows(x, y, bitmap->width, bitmap->height,
                                    data + static_cast<int64_t>(bitmap->height - 1) * bytewidth, -bytewidth,
                                    colour_table);
        } else {
            // With one row a call the stride of 0 is never stepped.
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
            // Must be reached on every path after the first swap, or the record keeps red and blue
            // exchanged.
            bmp24_flip_rgb(bitmap);
        }
    }
    window->update();
    return BMP_SHOW_DRAWN;
}

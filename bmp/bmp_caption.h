// Captions drawn into a bitmap with a real typeface: the face is found through fontconfig by
// its name ("helvetica" resolves to a metric-compatible sans serif such as Nimbus Sans), the
// glyphs are rendered anti-aliased by FreeType.
//
// Look: white glyphs on a translucent black band, so the text stays readable on any photo.
// Every pixel the caption changes lies inside its band, and the band inside the picture.
#pragma once
#include "bmp/bmp.h"

// Placement codes.
enum {
    BMP_CAPTION_BOTTOM_CENTRE = 8, // lines centred, the block at the bottom of the picture
};

// The typeface of the captions when the caller names none.
inline constexpr const char BMP_CAPTION_TYPEFACE[] = "helvetica";

// Results of the caption calls.
enum {
    BMP_CAPTION_OK = 0,
    BMP_CAPTION_NO_FONT = -1,   // no typeface could be found or loaded
    BMP_CAPTION_NO_MEMORY = -2, // an 8-bit picture could not be expanded to 24 bits
    BMP_CAPTION_NO_PICTURE = -3 // the record holds no 8- or 24-bit pixels
};

// Where a caption lands: its band, in picture pixels (y from the top), and its line count.
// An empty box (width or height 0) means nothing is drawn.
struct BMPCAPTIONBOX {
    int x, y, width, height;
    int lines;
};

// Lays the caption out without drawing: `text` is bytes, lines separated by line feeds (UTF-8
// when the whole text is valid UTF-8, else Latin-1); `pixel_size` the font's pixel size (at
// most the picture's height is used); `placement` a placement code (only 8 is known: any other
// code is taken as 8). Lines wider than the picture are broken at blanks, and words wider than
// the picture between letters; lines that don't fit in the picture's height are left out from
// the end. An empty text or a size of 0.5 or less gives an empty box and BMP_CAPTION_OK.
int bmp_caption_measure(const BMPIMAGE *bmp, const char *text, double pixel_size, const char *typeface,
                        int placement, BMPCAPTIONBOX *box);

// Draws the caption as laid out by bmp_caption_measure. An 8-bit picture is first expanded to
// 24 bits (bmp_promote_to_24), since anti-aliased glyphs need colours the palette may not
// have. `box` (may be null) receives the area changed. Without a font the picture is left as
// it was and BMP_CAPTION_NO_FONT is returned.
int bmp_caption_draw(BMPIMAGE *bmp, const char *text, double pixel_size, const char *typeface, int placement,
                     BMPCAPTIONBOX *box);

// Captions may be measured and drawn on several threads at once: each thread keeps its own
// typeface between calls, released when the thread ends.
// Releases the calling thread's typeface kept between calls; its next call looks the typeface
// up afresh (and reads fontconfig's configuration again).
void bmp_caption_release();

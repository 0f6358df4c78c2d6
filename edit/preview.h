// The preview: the working record's edits rendered from the decoded picture into the edit
// window, which is sized to fit it.
#pragma once
#include "bmp/bmp.h"
#include "bmp/bmp_jpeg.h"
#include "picinfo/picinfo.h"

class WinWindow;
struct EditState;

// Crops, scales (larger side `maxdim`), turns, applies gamma and contrast, draws the result
// at the window's top-left corner and sizes the window to it, from and into the window's state
// `st`: sets its wdisp, hdisp and wbmp.
void display_edited_bitmap(EditState &st, WinWindow *window);

// Sizes a new window as display_edited_bitmap will, before anything is rendered: the monitor
// the window is on, whose colours the picture is rendered in, depends on its size.
void preview_size_window(EditState &st, WinWindow *window);

// Forgets the last rendering, so that the next display renders afresh: for each new window
// (a new picture may lie at the old one's address).
void preview_forget(EditState &st);

// The record as the window works on it, for a picture of `width` x `height` pixels: a size
// (the picture's when none is stored) and a crop inside the picture: the whole picture when
// its corner lies outside it or it has no size, else cut at the picture's right and bottom
// edges, as the display program cuts it.
void preview_normalise(PICINFO *rec, int width, int height);

// Renders the edits of `rec` (a record as preview_normalise leaves it) from `picture` into
// `out`: crops, scales so that the larger side is `max_dimension`, turns, applies gamma and
// contrast. `picture` may be the picture decoded smaller than its full size `full_width` x
// `full_height` (0 for `picture`'s own size): the record stays in full-size pixels, its crop is
// moved to the smaller picture for the rendering, and the rendering has the size the full
// picture would give. Touches nothing else, so it may run on another thread than the window's.
// Returns 1 when `out` holds the rendering.
// `part`, when given, says that `picture` is only that rectangle of the picture decoded at a
// scale (of part->whole_width x part->whole_height pixels), which holds the crop.
int preview_render(BMPIMAGE *out, const BMPIMAGE *picture, const PICINFO *rec, int max_dimension,
                   int full_width = 0, int full_height = 0, const BmpPart *part = nullptr);

// How many picture pixels the preview is made from for each pixel it shows, at the least, on
// the larger side: enough that the resampling still averages several pixels into one (at
// 1.75 on each side, three or more).
inline constexpr double PREVIEW_PIXELS_PER_SHOWN = 1.75;

// The eighths of its full size (1, 2, 4 or 8) a picture is decoded at for the window to show
// the record `rec` (its size, crop and turn, in full-size pixels) with its larger side
// `max_dimension`: the smallest of these scales at which the crop still holds
// PREVIEW_PIXELS_PER_SHOWN times the pixels shown, on each side. The eighths between them are
// passed over: libjpeg-turbo decodes a 24-megapixel photo at 3/8 more slowly than at 4/8, and
// at 5/8 to 7/8 more slowly than whole (their inverse DCTs have no SIMD code), and a
// format's other reductions (JPEG 2000's) are halvings.
int preview_decode_eighths(const PICINFO &rec, int max_dimension);

// A rendering made ahead of time, on another thread, for the next window: `pixels` (taken
// over; left empty) rendered by preview_render from the picture the window will show at
// `picture`, with the record `rec` and `max_dimension`. The window's first display uses it
// instead of rendering, when its own record and size give the same inputs; otherwise it is
// dropped unused. One offer is held at a time, in the window's state `st`.
void preview_offer(EditState &st, BMPIMAGE *pixels, const BMPIMAGE *picture, const PICINFO *rec, int max_dimension);

// Drops a rendering offered and not used.
void preview_drop_offer(EditState &st);

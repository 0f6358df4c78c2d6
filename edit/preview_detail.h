// The zoomed view made sharp: when a crop taken in the window (x) zooms into a picture decoded
// smaller than the zoomed view needs, the part the view shows is decoded again at the scale
// it needs, on a thread of its own, while the window shows the coarse view (the smaller
// picture enlarged) and goes on taking keys and the mouse. The sharp view replaces it when the
// decoding arrives; a newer zoom, a cleared crop or the end of the window drops a decoding
// under way. Every value stays in full-size pixels.
#pragma once
#include "edit/edit_state.h"

// The text property of the window that tells what it shows: PREVIEW_VIEW_COARSE while a
// finer decoding is on its way, PREVIEW_VIEW_SHARP once the view is made from enough pixels.
inline constexpr const char *PREVIEW_VIEW_PROPERTY = "_KADREX_VIEW";
inline constexpr const char *PREVIEW_VIEW_COARSE = "coarse";
inline constexpr const char *PREVIEW_VIEW_SHARP = "sharp";

// After a crop is taken: when neither the picture held nor the finer part already held has
// the pixels the new view needs, starts decoding that part at the scale it needs (JPEG: only
// its rows and columns), dropping a decoding under way. On a window without a timer, whose
// loop would not look for the result, it is decoded at once. Returns 1 while a decoding is under
// way (the view shown is the coarse one), 0 otherwise.
int preview_detail_want(EditState &st);

// Whether the decoding under way has ended since the last call: 1 when it arrived and is now
// held (the caller shows the view again), -1 when it failed or gave a picture of another size
// than the one shown (the file changed meanwhile) and was dropped (the coarse view stays), 0
// when nothing ended.
int preview_detail_arrived(EditState &st);

// Whether a finer decoding is under way.
bool preview_detail_pending(const EditState &st);

// Stops a decoding under way (it is not waited for to the end: it stops at its next row).
void preview_detail_cancel(EditState &st);

// Stops a decoding under way and drops the finer part held: for a new picture and at the end
// of a window.
void preview_detail_drop(EditState &st);

// Whether the finer part held covers the crop of `rec` (in full-size pixels, of a picture of
// `full_width` x `full_height`): the view is then rendered from it.
bool preview_detail_covers(const EditState &st, const PICINFO &rec, int full_width, int full_height);

// The edit window: shows one picture with its edits and lets the user change them with the
// mouse and keys until a key or the close button ends the window.
#pragma once
#include "bmp/bmp.h"
#include "edit/edit_state.h"
#include "picinfo/picinfo.h"

// Results of get_editinfo besides the keys.
inline constexpr int EDITINFO_NO_WINDOW = -2;     // no window could be made (no display)
inline constexpr int EDITINFO_DISPLAY_LOST = -3;  // the connection to the display was lost

// Edits `pic` (its width, height and crop as read from the file) over the decoded picture
// `bitmap`, shown with its larger side `maxdim` window pixels. Returns the key that ended the
// window: 'a' (also for Enter), 'b', 'i', 'n' (also for the close button), 'q' or 's';
// EDITINFO_NO_WINDOW or EDITINFO_DISPLAY_LOST. For 'a', 'i' and 'n' the edits made are copied
// into `pic`; for the others nothing is. `st` is the window's state, kept by the caller from one
// window to the next (the position the last window was closed at, the repeat count, the forced
// aspect ratio `ar`, a rendering offered ahead). `bitmap` may be the picture decoded smaller
// than its full size `full_width` x `full_height` (0 for the bitmap's own size): the preview is
// made from its pixels, while the record, the selection and every value stay in full-size pixels.
int get_editinfo(EditState &st, PICINFO *pic, int maxdim, BMPIMAGE *bitmap, int full_width = 0, int full_height = 0);

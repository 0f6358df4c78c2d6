// The crop selection in the edit window: kept in window pixels, drawn with a cross-hair as
// inverting (XOR) lines, forced to the "-ar" aspect ratio, written into the window title,
// and turned into the crop of the working record in pixels of the picture as stored.
#pragma once

class WinWindow;

// Modes of rectangle().
enum : int { RECT_ERASE = 0, RECT_ANCHOR = 1, RECT_DRAG = 2, RECT_FINALISE = 10 };
// Modes of cross_hair().
enum : int { CROSS_ERASE = 0, CROSS_DRAW = 1 };

// The selection rectangle: erase it, anchor it at (x, y), drag its free corner to (x, y),
// or finalise it into the selection (cx, cy, cw, ch) without drawing. The selection always
// lies inside the displayed picture; with a forced aspect ratio ("-ar") it is the smallest box
// of that ratio holding the dragged one, grown from the anchor towards the free corner and
// fitted into the displayed picture.
void rectangle(WinWindow *window, int x, int y, int mode);
// The cross-hair: erase it, or draw it at (x, y) (and write the title). 1, or 0 when the
// window can't be drawn on.
int cross_hair(WinWindow *window, int x, int y, int mode);
// Fits the selection into the displayed picture and forces the aspect ratio, its top-left
// corner taken as the anchor. Not called: rectangle() fits from the corner the drag started
// at, which may be any corner; kept as the editor's named fitting step for a caller that has
// only the selection.
void cropmod();
// Turns the selection into the crop of the working record, in pixels of the picture as stored
// (through the displayed turn and scale). Nothing changes for no selection (a negative width or
// height, as when a window opens), for the whole displayed picture, or for a selection smaller
// than one pixel of the picture; otherwise the crop's edges are rounded each on its own, so it
// lies inside the picture and is at least 1 x 1.
void apply_crop_values();
// Writes "g=%g, c=%g, r=%g, WxH+L+T" into the window title.
void edit_set_title(WinWindow *window, int w, int h, int left, int top);
// Forgets the figures on the screen: a new window has none on it (also for tests that start a
// fresh run).
void crop_geometry_reset();

// A double as an int: NaN gives 0, values beyond the int range the nearest end. Values read
// from files and the command line can be huge or not a number.
int edit_clamp_int(double v);

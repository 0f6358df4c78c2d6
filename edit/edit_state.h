// The values the edit window's routines share: the window and its message loop, the
// selection geometry and the preview. One edit window exists at a time, so there is one set
// for the whole run; some values are set afresh for every window, others carry over.
#pragma once
#include "bmp/bmp.h"
#include "picinfo/picinfo.h"

class WinWindow;

extern PICINFO gei;        // the working copy of the record; every edit changes it
extern PICINFO *ei_org;    // the caller's record: restored by Esc, target of the copy back
extern BMPIMAGE *bmp;      // the decoded picture, source of every rendering
extern BMPIMAGE wbmp;      // the display bitmap the rendering produces
extern int maxdim;         // the larger side of the displayed picture
extern int wdisp, hdisp;   // size of the displayed picture; -1 until the window's first rendering
extern int cx, cy, cw, ch; // the selection in window pixels: left, top, width, height
extern int winxoff;        // frame allowance left and right (frame width)
extern int winyoff;        // allowance above the client area (frame + caption buttons + 1)
extern int wxpos, wypos;   // where the last window was closed; -1 at the start of the run
extern int last_number;    // repeat count for the next key
extern int mouse_state;    // 1 while dragging, 0 button up, -1 not seen up since the window
                           // opened or held since a press outside it (no drag)
extern int registered;     // the window class has been registered in this run

// Puts every value back as at the start of a run (for tests that run several "runs").
void edit_state_reset();

/*
 * Gives the edit window's shared globals their starting values, which edit_state_reset repeats by
 * hand, so the two must be changed together.
 */
#include "edit/edit_state.h"

#include <cstring>

PICINFO gei;
PICINFO *ei_org = nullptr;
BMPIMAGE *bmp = nullptr;
BMPIMAGE wbmp;
int maxdim = 0;
int wdisp = -1, hdisp = -1;
int cx = -1, cy = -1, cw = -1, ch = -1;
int winxoff = 0, winyoff = 0;
int wxpos = -1, wypos = -1;
int last_number = 1;
int mouse_state = -1;
int registered = 0;

void edit_state_reset()
{
    std::memset(&gei, 0, sizeof gei);
    ei_org = nullptr;
    bmp = nullptr;
    // Must come before the memset, which would wipe the pointer to the pixels and leak them; bmp
    // is the caller's picture, so it is only let go.
    bmp_free(&wbmp);
    std::memset(&wbmp, 0, sizeof wbmp);
    bmp_init(&wbmp);
    maxdim = 0;
    wdisp = hdisp = -1;
    cx = cy = cw = ch = -1;
    winxoff = winyoff = 0;
    wxpos = wypos = -1;
    last_number = 1;
    mouse_state = -1;
    registered = 0;
}

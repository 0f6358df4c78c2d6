// The preview: the working record's edits rendered from the decoded picture into the edit
// window, which is sized to fit it.
#pragma once

class WinWindow;

// Crops, scales (larger side `maxdim`), turns, applies gamma and contrast, draws the result
// at the window's top-left corner and sizes the window to it. Sets wdisp, hdisp and wbmp.
void display_edited_bitmap(WinWindow *window);

// Forgets the last rendering, so that the next display renders afresh: for each new window
// (a new picture may lie at the old one's address).
void preview_forget();

// How many top-level windows of its own this process has open: the windows count themselves
// (platform/window.h), and the console's end-of-run pause asks, without needing the window layer.
#pragma once

// 1 when this process has a top-level window of its own open (the end-of-run pause asks).
int win_has_own_window();
// Counts a window of this process as opened (1) or closed (0); closing never goes below none.
void win_set_own_window(int open);

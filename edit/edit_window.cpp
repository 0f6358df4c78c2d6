#include "edit/edit_window.h"

#include "platform/window.h"

// Placeholder until the window's editing loop is in: no window can be made yet.
int get_editinfo(PICINFO *, int, BMPIMAGE *) { return -2; }

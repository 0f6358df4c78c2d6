/*
 * Keeps one process-wide count of open windows behind a yes-or-no question.
 */
#include "platform/own_window.h"

namespace {
int own_windows = 0;
} // namespace

int win_has_own_window() { return own_windows > 0 ? 1 : 0; }

void win_set_own_window(int open)
{
    if (open) ++own_windows;
    else if (own_windows > 0) --own_windows;
}

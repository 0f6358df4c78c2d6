#include "platform/own_window.h"

#include <atomic>

namespace {
// Windows may be made and closed on any thread.
std::atomic<int> own_windows{0};
} // namespace

int win_has_own_window() { return own_windows > 0 ? 1 : 0; }

void win_set_own_window(int open)
{
    if (open) {
        ++own_windows;
        return;
    }
    // Closing never goes below none.
    int n = own_windows.load();
    while (n > 0 && !own_windows.compare_exchange_weak(n, n - 1)) {
    }
}

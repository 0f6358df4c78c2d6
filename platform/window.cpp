/*
 * Counts each window object as open from its construction until it is first forgotten, and creates
 * windows through a replaceable factory, with X11 as the fallback.
 */
#include "platform/window.h"

namespace {
WinWindowFactory current_factory = nullptr;
} // namespace

WinWindow::WinWindow() : counted_(true) { win_set_own_window(1); }

WinWindow::~WinWindow() { forget(); }

void WinWindow::forget()
{
    if (!counted_) return;
    // Cleared so that the destructor, after an earlier call, does not lower the count twice.
    counted_ = false;
    win_set_own_window(0);
}

std::unique_ptr<WinWindow> win_create_window(const char *class_and_title, int x, int y)
{
    WinWindowFactory make = current_factory ? current_factory : win_create_x11_window;
    return make(class_and_title, x, y);
}

WinWindowFactory win_set_window_factory(WinWindowFactory factory)
{
    WinWindowFactory old = current_factory;
    current_factory = factory;
    return old;
}

#include "platform/window.h"

std::unique_ptr<WinWindow> win_create_x11_window(const char *, int, int) { return nullptr; }

// The system's message text for the calling thread's last error (errno here).
#pragma once
#include <string>

// Returned by value; ends with a newline like the system's texts.
std::string win_lasterror();

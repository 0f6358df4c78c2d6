// The system's message text for the calling thread's last error (errno here).
#pragma once

// Static buffer, overwritten by the next call; ends with a newline like the system's texts.
const char *win_lasterror();

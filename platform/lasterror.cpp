#include "platform/lasterror.h"

#include <cerrno>
#include <cstring>

std::string win_lasterror()
{
    char text[255];
    // The GNU form: the text may be a constant of the library rather than `text`.
    const char *message = strerror_r(errno, text, sizeof text);
    return std::string(message) + "\n";
}

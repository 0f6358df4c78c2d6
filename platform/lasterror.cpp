/*
 * Formats the message for errno, so call it before errno can change.
 */
#include "platform/lasterror.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

const char *win_lasterror()
{
    static char text[255];
    std::snprintf(text, sizeof text, "%s\n", std::strerror(errno));
    return text;
}

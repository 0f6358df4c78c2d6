// Opening a picture file for a decoder.
#pragma once
#include <cstdio>

#include "console/console.h"
#include "platform/holders.h"

// Opens `name` for binary reading. When it can't be opened, `message` (a format holding one
// %s for the name) goes to `msg` when one is given, and the handle is empty.
inline FileHandle bmp_open_input(const char *name, FILE *msg, const char *message)
{
    FileHandle file = file_open(name, "rb");
    if (!file) nprintf(msg, message, name);
    return file;
}

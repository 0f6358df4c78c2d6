// Opening a picture file for a decoder.
#pragma once
#include <cstdint>
#include <cstdio>

#include <sys/stat.h>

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

// Size of the stream's file; -1 when it can't be told.
inline int64_t bmp_file_size(FILE *stream)
{
    struct stat st;
    return fstat(fileno(stream), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

// Bytes from the stream's position to the end of its file (0 past the end), found by seeking
// there and back, so that it works for streams on memory too; -1 when that can't be told (a pipe).
inline int64_t bmp_bytes_left(FILE *stream)
{
    const off_t pos = ftello(stream);
    if (pos < 0 || fseeko(stream, 0, SEEK_END) != 0) return -1;
    const off_t end = ftello(stream);
    if (end < 0 || fseeko(stream, pos, SEEK_SET) != 0) return -1;
    return end > pos ? end - pos : 0;
}

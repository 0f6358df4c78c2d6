// Which caption a picture's export draws. A picture's first JPEG comment is read as its
// caption only when Kadrex wrote it: many programs put a comment of their own there
// ("Created with GIMP", "CREATOR: gd-jpeg v1.0 ..."), which is no caption a user gave.
#pragma once
#include <cstddef>

#include "picinfo/picinfo.h"

// 1 when `text` (a comment's text) is an edit comment: before any "ImageDescription" line it
// holds a line with one of the keywords Kadrex writes ("Date:", "Crop:", "FileTime:" ...).
int picinfo_is_edit_comment(const char *text);

// The caption drawn for `pic`, whose record picinfo_read has filled, into `caption` (`size`
// bytes, lines ended by line feeds): its whole caption when its first comment is an edit
// comment; otherwise only the caption lines of its side file (none when it has no side file,
// or the side file is no regular file).
void picinfo_drawn_caption(const PICINFO *pic, char *caption, size_t size);

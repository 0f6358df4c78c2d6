// Storing a picture's edits: its edit comment into the picture file, then the picture's own
// time back onto the file.
#pragma once
#include "picinfo/picinfo.h"

// Writes the edit comment of `pic` into the first comment segment of the file `pic->path`
// (messages on standard output), then sets the file's last-write time (and creation time,
// where the system keeps one that can be set) to the record's FILETIME; a FILETIME of 0 leaves
// the times as the rewrite made them. 0 when the comment was written, also when only setting
// the time failed (a warning is printed then); otherwise the status of bmp_jpeg_set_comments.
// Not re-entrant: the comment is built in a static buffer.
int picinfo_write(const PICINFO *pic);

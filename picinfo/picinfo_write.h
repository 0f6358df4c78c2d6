// Storing a picture's edits: its edit comment into the picture file (or, for pictures that are
// not JPEG, into its side file), then the picture's own time back onto the file.
#pragma once
#include "picinfo/picinfo.h"

// Writes the edit comment of `pic` into the first comment segment of the file `pic->path`
// (messages on standard output), then sets the file's last-write time (and creation time,
// where the system keeps one that can be set) to the record's FILETIME; a FILETIME of 0 leaves
// the times as the rewrite made them. The caption lines read from the side file (the last
// `side_caption` bytes of the caption) are left out of the comment: they stay in the side file.
// A comment that already holds the same text leaves the file as it is; only its times are set.
// A picture that is not a JPEG (its first bytes are of no format keeping its edits in the file,
// decode_edits_of_file) keeps the whole edit comment, caption included, in its side file
// instead (picinfo_side_write).
// 0 when the edits were stored, also when only setting the time failed (a warning is printed
// then); otherwise the status of bmp_jpeg_set_comments or picinfo_side_write.
// Not re-entrant: the comment is built in a static buffer.
int picinfo_write(const PICINFO *pic);

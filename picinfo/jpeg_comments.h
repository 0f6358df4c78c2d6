// The edit comment's home: the first comment (COM, FF FE) segment before the start of scan
// (FF DA) of a JPEG file. Both operations work on the raw bytes and never decode the picture.
#pragma once
#include <cstdio>

// Reads the text of the first comment segment into a new buffer (`*text`, freed by the caller
// with zyq_mem_free), messages onto `log` (none without one).
//  0 read; -1 cannot open; -2 fewer than 2 bytes; -3 not FF D8; -4 no comment before the start
//  of scan or the end of the file; -5 the file ends inside the comment (`*text` holds what could
//  be read). A comment whose length field is below 2 reads as an empty text.
int bmp_jpeg_get_comments(const char *path, char **text, FILE *log);

// Replaces the first comment segment (or inserts one right before the start of scan) with
// `text` followed by a zero byte; every other byte of the file stays as it was.
// The new file is written in the temporary folder and flushed to disk, then replaces the
// picture with one rename inside the picture's own folder (after a copy next to it when the
// temporary folder is on another file system), with the picture's permission bits and, when
// allowed, its owner and group. On every failure the picture is left exactly as it was.
// Temporary files are named only once complete: a kill at any moment leaves the old or the
// new picture, and at most complete temporary files.
//  0 done; -1 the picture cannot be opened for writing (also: no write permission bit at all);
//  -2 no temporary file; -3 fewer than 2 bytes; -4 not FF D8; -5, -7, -9, -11, -12 writing the
//  temporary file failed (it is removed: the message names it as it would have been called); -6 no comment or start of scan; -8, -10 the file ends
//  inside a segment; -13 closing the picture failed; -14 flushing or closing the temporary file
//  failed; -16 the temporary file could not be moved to the picture's name (it is left, complete).
int bmp_jpeg_set_comments(const char *path, const char *text, FILE *log);

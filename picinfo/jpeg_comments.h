// The edit comment's home: the first comment (COM, FF FE) segment before the start of scan
// (FF DA) of a JPEG file. Both operations work on the raw bytes and never decode the picture.
#pragma once
#include <cstdio>

// Results of bmp_jpeg_get_comments.
enum : int {
    JCOM_GET_OK = 0,
    JCOM_GET_CANNOT_OPEN = -1, // the file cannot be opened for reading
    JCOM_GET_SHORT_FILE = -2,  // fewer than 2 bytes
    JCOM_GET_NOT_JPEG = -3,    // the first two bytes are not FF D8
    JCOM_GET_NO_COMMENT = -4,  // no comment before the start of scan or the end of the walk
    JCOM_GET_INCOMPLETE = -5,  // the file ends inside the comment
    JCOM_GET_NO_MEMORY = -6,   // no memory for the text (reported; `*text` stays NULL)
};

// Results of bmp_jpeg_set_comments.
enum : int {
    JCOM_SET_OK = 0,
    JCOM_SET_CANNOT_OPEN = -1,       // the picture cannot be opened for writing
    JCOM_SET_NO_TEMPORARY = -2,      // the temporary file cannot be created
    JCOM_SET_SHORT_FILE = -3,        // fewer than 2 bytes
    JCOM_SET_NOT_JPEG = -4,          // the first two bytes are not FF D8
    JCOM_SET_WRITE_START = -5,       // writing the start-of-image marker failed
    JCOM_SET_NO_END_KEY = -6,        // the walk ended before a comment or the start of scan
    JCOM_SET_WRITE_COMMENT = -7,     // writing the new comment segment failed
    JCOM_SET_SKIP_FAILED = -8,       // the old comment runs past the end of the file
    JCOM_SET_WRITE_HEAD = -9,        // writing a copied segment's marker and length failed
    JCOM_SET_TRUNCATED = -10,        // the file ends inside a copied segment
    JCOM_SET_WRITE_BODY = -11,       // writing a copied segment's body failed
    JCOM_SET_WRITE_REST = -12,       // copying the rest of the file failed
    JCOM_SET_CLOSE_PICTURE = -13,    // closing the picture failed
    JCOM_SET_CLOSE_TEMPORARY = -14,  // flushing or closing the temporary file failed
    JCOM_SET_MOVE_TEMPORARY = -16,   // the temporary file could not take the picture's place
};

// Reads the text of the first comment segment into a new buffer (`*text`, freed by the caller
// with zyq_mem_free), messages onto `log` (none without one).
//  0 read; -1 cannot open; -2 fewer than 2 bytes; -3 not FF D8; -4 no comment before the start
//  of scan or the end of the file; -5 the file ends inside the comment (`*text` holds what could
//  be read); -6 no memory for the text (the allocation-failure report is written and the
//  caller decides what follows). A comment whose length field is below 2 reads as an empty text. Damaged segment
//  streams are walked by the rules in bytes/jpeg_walk.h.
int bmp_jpeg_get_comments(const char *path, char **text, FILE *log);

// Replaces the first comment segment (or inserts one right before the start of scan) with
// `text` followed by a zero byte; every other byte of the file stays as it was. When the first
// comment already holds exactly that, the file is not rewritten at all (0).
// The new file is written in the temporary folder and flushed to disk, then replaces the
// picture with one rename inside the picture's own folder (after a copy next to it when the
// temporary folder is on another file system), with the picture's permission bits, its
// extended attributes and ACLs where the file system takes them and, when allowed, its owner
// and group. On every failure the picture is left exactly as it was.
// Temporary files are named only once complete: a kill at any moment leaves the old or the
// new picture, and at most complete temporary files.
//  0 done; -1 the picture cannot be opened for writing (also: no write permission bit at all);
//  -2 no temporary file; -3 fewer than 2 bytes; -4 not FF D8; -5, -7, -9, -11, -12 writing the
//  temporary file failed (it is removed: the message names it as it would have been called); -6 no comment or start of scan; -8, -10 the file ends
//  inside a segment; -13 closing the picture failed; -14 flushing or closing the temporary file
//  failed; -16 the temporary file could not be moved to the picture's name (it is left, complete).
int bmp_jpeg_set_comments(const char *path, const char *text, FILE *log);

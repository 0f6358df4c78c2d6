// The side file: a text file next to a picture with the picture's name and the extension
// "txt" (garden.jpg -> garden.txt). Its lines are read after the edit comment. Pictures that
// have no comment segment to hold their edits (every format but JPEG) keep them there.
#pragma once
#include <cstddef>
#include <cstdio>
#include <string>

// The side file's name for the picture named `picture`, of any length.
std::string picinfo_side_name(const char *picture);

// Opens the side file `name` for reading. Only a regular file (links followed) is read: a
// named pipe, a device or a folder is never opened in a way that could wait or read without
// end, and counts as no side file. A UTF-8 byte-order mark at the start is stepped over.
// Null when there is no side file to read.
FILE *picinfo_side_open(const char *name);

// Results of picinfo_side_write.
enum : int {
    SIDE_SET_OK = 0,
    SIDE_SET_CANNOT_OPEN = -1,   // not a regular file, no write permission, too large, or the picture itself
    SIDE_SET_NO_TEMPORARY = -2,  // no temporary file could be made next to it
    SIDE_SET_WRITE_FAILED = -14, // writing or flushing the temporary file failed
    SIDE_SET_MOVE_FAILED = -16,  // the temporary file could not take the side file's place
};

// Largest side file that is rewritten (its remarks are carried over, so it is read whole).
inline constexpr long PICINFO_SIDE_MAX_BYTES = 4L * 1024 * 1024;

// Stores `text` (the lines of an edit comment) as the side file `name` of the picture
// `picture`. Of the side file as it was, its byte-order mark, its remarks (lines starting
// with ";", and the part from the ";" of a line with a remark behind its text, each as a line
// of its own) and everything from an "ImageDescription" line on (which the reader never gets
// past) are kept: the remarks before `text`, the rest after it. When that gives the bytes the
// file already holds, it is left alone. Otherwise the new file is written completely next to
// the side file, flushed to disk and renamed onto it (a link is followed and the file it
// points to replaced), with the old file's owner, group, extended attributes and permission
// bits; a new side file gets the permission bits the user's file-creation mask allows. On
// every failure the side file stays as it was and no temporary file is left. Messages go to
// `log` (none without one). 0 done, or one of the SIDE_SET_ codes.
int picinfo_side_write(const char *name, const char *picture, const char *text, FILE *log);

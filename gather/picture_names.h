// The pictures that names stand for, as the programs take them from their command lines:
// pictures, wildcards, folders and list files.
#pragma once
#include <ctime>
#include <functional>

#include "picinfo/picinfo.h"

// What a folder named stands for.
enum class GatherFolders {
    jpg_files,     // its "*.jpg" files (any letter case), as kadrex documents
    picture_files, // its files of every picture format of the table of formats, by extension
                   // (any letter case): never PDF or PostScript, which are named one by one
};

// The pictures that one name argument stands for, by the rules parse_cmdline applies to names:
// a list file (an existing file ending in ".txt": one picture a line; a line too long for a
// name, or holding a NUL byte, is refused whole; a list file that is no regular file is
// reported and never read), else a file pattern (a folder standing for the files `folders`
// says, a wildcard or a plain name). Without `records` the pictures are counted: *count grows by their
// number. With `records` they are stored from records[*count] on while *count is below
// `capacity`, and *count grows by the number stored. Each stored record gets `path`, `name`
// and `date` (the file's last-write time; a file whose date cannot be read gets 1 January
// 1900, 0:00, so it sorts first). Returns 1 when the name was already reported (a list file
// that is no regular file), else 0.
int cmdline_add_pictures(const char *arg, int *count, int capacity, PICINFO *records,
                         GatherFolders folders = GatherFolders::jpg_files);

// One picture of cmdline_gather_pictures: its path, its name and its date, as a record gets them.
using GatherSink = std::function<void(const char *path, const char *name, const struct tm &date)>;

// The pictures one name argument stands for, as cmdline_add_pictures stores them, in the same
// order, but in one pass: each is given to `sink`, and what is passed over is reported as the
// counting pass reports it. For a caller that keeps no records (each folder is then listed
// once). Returns 1 when the name was already reported, else 0.
int cmdline_gather_pictures(const char *arg, const GatherSink &sink, GatherFolders folders = GatherFolders::jpg_files);

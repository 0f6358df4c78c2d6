// The pictures that name arguments stand for: picture files, wildcards, folders (their "*.jpg"
// files) and list files, gathered into PICINFO records. Shared by every program that takes
// picture names.
#pragma once
#include "picinfo/picinfo.h"

// The pictures that one name argument stands for, by the rules parse_cmdline applies to names:
// a list file (an existing file ending in ".txt": one picture a line), else a file pattern
// (a folder standing for its "*.jpg" files, a wildcard or a plain name). Without `records` the
// pictures are counted: *count grows by their number. With `records` they are stored from
// records[*count] on while *count is below `capacity`, and *count grows by the number stored.
// Each stored record gets `path`, `name` and `date` as in parse_cmdline.
void cmdline_add_pictures(const char *arg, int *count, int capacity, PICINFO *records);

// The command line: options, and the pictures named by files, wildcards, folders and list
// files, gathered into one array of PICINFO records.
#pragma once
#include "gather/picture_names.h"
#include "picinfo/picinfo.h"
#include "settings/settings.h"

// Largest side, in window pixels, of the picture shown in the edit window.
inline constexpr int KADREX_MAXDIM_DEFAULT = 800;
inline constexpr int KADREX_MAXDIM_MIN = 240;
inline constexpr int KADREX_MAXDIM_MAX = 2048;

// Reads the command line. Without `records` it counts the pictures: *count starts at 0 and,
// with *start (the start index, from "-<nn>") and *maxdim ("-maxdim"), is written back.
// With `records` it fills them: *count is the array's capacity on entry and the number of
// records stored on return; *start and *maxdim are left alone. Both passes set *ar, the forced
// crop aspect ratio ("-ar"), when the option is given, and leave it alone otherwise.
// Each stored record gets `path`, `name` and `date` (the file's last-write time; a file
// whose date cannot be read gets 1 January 1900, 0:00, so it sorts first). The counting pass
// reports each name argument that gives no picture ("No picture found for NAME.").
void parse_cmdline(int argc, char **argv, int *count, int *start, int *maxdim, double *ar, PICINFO *records);

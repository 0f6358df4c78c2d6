// Completing a picture's record from its file: size (or the decoded picture), the
// picture's time, and the edits and caption stored in its edit comment and side file.
#pragma once
#include <cstdio>

#include "bmp/bmp.h"
#include "picinfo/picinfo.h"

// Size of the line buffer get_cline fills.
inline constexpr int PICINFO_CLINE_SIZE = 492;

// What picinfo_read reads of the picture besides its record.
enum PicinfoReadMode : int {
    PICINFO_READ_PIXELS = 0,  // the picture is decoded into `bmp`
    PICINFO_READ_INFO = 1,    // only its width, height and depth go into `bmp`
    PICINFO_READ_DECODED = 2, // `bmp` already holds the picture, decoded ahead of time from the
                              // same file; everything else is read as for a decoding
};
// Results of picinfo_read.
enum : int {
    PICINFO_READ_OK = 0,
    PICINFO_READ_UNREADABLE = -1, // the picture cannot be read (the record then keeps all but
                                  // its FILETIME fields as it was)
    PICINFO_READ_NO_MEMORY = -2,  // memory ran out reading its comment (the failure report is
                                  // written); the caller decides: pass over, count, or end
};

// Completes `pic` (its `path` and `name` set) from the picture file. A picture whose
// comment and side file hold no "Rotate:" line takes its turn from its EXIF orientation.
// Messages go to `log` when one is given.
int picinfo_read(PICINFO *pic, BMPIMAGE *bmp, PicinfoReadMode info_only, FILE *log);

// The picture's time into `filetime_high`/`filetime_low`: its EXIF date (then
// *has_exif = 1), else the file's last-write time (*has_exif = 0). 0 when neither exists.
// The turn its EXIF orientation asks for goes into `exif_turn` (0 without one).
int picinfo_getftime(PICINFO *pic, int *has_exif);

// The next prepared line (remarks dropped, cut at ";", trimmed) into `line`
// (PICINFO_CLINE_SIZE bytes): first from `text` from *position on, then from `file`;
// either may be null. 1 when a line was delivered, 0 when both are exhausted.
int get_cline(char *line, FILE *file, const char *text, int *position);

// Writes "File: a.jpg, 7-09-2011, 2:05pm" for the record onto `stream`.
void picinfo_fileinfo(FILE *stream, const PICINFO *pic);

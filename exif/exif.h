// The date a picture was taken: the DateTimeOriginal (0x9003) of the Exif sub-directory,
// read from the raw bytes of a JPEG file's first APP1 segment.
#pragma once
#include <cstdio>
#include <ctime>

struct EXIFINFO {
    struct tm date_taken; // local time; year field 0 while no date has been taken
};

// An open picture file positioned inside its EXIF block, with the bounds of the walk.
struct EXIFSTREAM {
    FILE *file;
    long tiff_start;   // file offset of the TIFF header: the base of the main walk's offsets
    long base;         // base of the walk under way (moves for maker notes)
    long app1_end;     // file offset just after the APP1 segment: nothing past it is read
    int exif_followed; // the Exif sub-directory pointer has been followed once
    int nested_walks;  // maker-note walks started so far
};

// Not 0 when `path` holds a usable DateTimeOriginal (after 1970), now in `record`.
int exif_read(EXIFINFO *record, const char *path);
// Opens `path` and finds its EXIF block; the stream stands at IFD0's first entry.
// Sets `big_endian` (1 for "MM", 0 for "II") and `end` (file offset after the APP1
// segment). Gives nullptr when the file is not a JPEG or its first APP1 is no EXIF block.
EXIFSTREAM *exif_open(const char *path, const char *mode, int *big_endian, long *end);
// Walks directory entries from the stream's position up to `end`; depth 0 for the main walk.
void exif_read_stream(EXIFINFO *record, EXIFSTREAM *stream, int big_endian, long end, int depth);
// Closes the file and frees the stream; sets *stream to nullptr.
void exif_close(EXIFSTREAM **stream);

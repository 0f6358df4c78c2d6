// kadrex-export: writes pictures with their stored edits applied (crop, turn, gamma, contrast,
// caption) into a folder, as JPEG or PNG files.
#pragma once
#include <cstddef>

// Exit statuses.
enum {
    EXPORT_OK = 0,     // every picture written or left out as asked
    EXPORT_FAILED = 1, // a picture could not be read or written, none was found, or the folder can't be made
    EXPORT_USAGE = 2,  // the command line is wrong
};

// The program: `kadrex-export [options] -o FOLDER NAME...`; returns the exit status.
int export_main(int argc, char **argv);

// The output name for a picture's file name: its own name, the extension ".png" for PNG
// output, and for JPEG output ".jpg" unless it already ends in an extension of JPEG files in the
// table of formats (".jpg", ".jpeg", ".jpe", ".jfif", any case).
// Only the part after the last slash counts; a name that leaves nothing usable ("", ".", "..")
// becomes "picture". `copy` above 1 adds "-<copy>" before the extension. Writes at most
// `size` - 1 characters; 0 when the name doesn't fit.
int export_output_name(char *dst, size_t size, const char *name, int png, int copy);

// kadrex-album: a static web album made from the web list kadrex writes, or from pictures
// named as kadrex takes them, with every picture's stored edits applied.
#pragma once

// Exit statuses, as kadrex-export's.
enum {
    ALBUM_OK = 0,     // the album is made
    ALBUM_FAILED = 1, // a picture could not be found, read or written, none was found, or the folder is unusable
    ALBUM_USAGE = 2,  // the command line is wrong
};

// The program: `kadrex-album [options] -o FOLDER [NAME...]`; returns the exit status.
int album_main(int argc, char **argv);

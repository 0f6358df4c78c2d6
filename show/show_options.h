// kadrex-show's command line, read with getopt_long.
#pragma once
#include <string>
#include <vector>

// Exit statuses.
enum {
    SHOW_OK = 0,     // the show ended (a key, --once, a signal)
    SHOW_FAILED = 1, // the connection to the display was lost
    SHOW_NOTHING = 1, // nothing named was found (and the folders are not watched)
    SHOW_USAGE = 2,  // a wrong command line, or no display to show on
};

struct ShowOptions {
    bool recursive = false;
    bool include_ignored = false;
    unsigned background = 0x000000; // 0xRRGGBB
    bool enlarge = true;
    double caption_size = -1; // below 0: a thirtieth of the screen's height
    bool captions = true;
    bool date = false;
    int window_w = 0, window_h = 0; // 0: full screen
    double interval = 10.0;
    double fade = 0.5;
    bool shuffle = false;
    bool once = false;
    int start = 1; // 1-based position in the order
    bool watch = false;
    bool pair = false;
    bool verbose = false;
    std::vector<std::string> names;
};

// Reads the command line into `o`. Returns -1 when the show is to run; otherwise the exit
// status to end with at once (--help and --version print their text: SHOW_OK; a wrong option
// prints one line on standard error: SHOW_USAGE).
int show_parse_options(int argc, char **argv, ShowOptions *o);

// A colour by name ("black", "white", "grey", ...) or as #RRGGBB / #RGB. 1 when understood.
int show_parse_colour(const char *text, unsigned *rgb);

// The usage text of --help.
extern const char SHOW_USAGE_TEXT[];

// The web list: the block of album settings and the list of pictures that kadrex appends to
// ~/kadrex-web/weblist.txt at the end of every run, one block a run.
#pragma once
#include <string>
#include <string_view>
#include <vector>

// The settings of one block, with the values kadrex writes as their defaults.
struct ALBUM_SETTINGS {
    std::string header = "<HTML>\n<HEAD><TITLE>Title</TITLE></HEAD>\n\n<BODY bgcolor=#c0ffff>\n"
                         "<center><h1>Title</h1>\n<center>\n<table width=85% border=0><tr><td>\n"
                         "<p align=center>\nDescription.</p>\n\n</td></tr></table>\n</center>\n";
    int columns = 4;      // thumbnails a row on a wide screen
    int thumbheight = 150; // the thumbnail box; -1 follows the picture's aspect ratio
    int thumbwidth = -1;
    std::string home;     // a link on every page when not empty
    bool date = true;     // the picture's date under its thumbnail and on its page
    bool time = false;    // the same for its time of day
    std::string whipped;  // a footer line on every page; empty for none ("-" in the file)
    bool picsize = false; // the original's pixel size and file size on its page
    bool hires = false;   // a full-size copy linked from its page
    int medwidth = 800;   // the box the picture is fitted into on its own page
    int medheight = 600;
    std::string path = ".."; // relative picture names are looked for here (from the list's folder)
};

struct WEBLIST_PICTURE {
    std::string name; // as written in the list
    int line = 0;     // its line number in the file
};

struct WEBLIST_BLOCK {
    int line = 0; // the line of its "include:"
    ALBUM_SETTINGS settings;
    std::vector<WEBLIST_PICTURE> pictures;
};

// Splits a web list into its blocks (a UTF-8 byte-order mark at its start is stepped over) (each starts with a line "include:"). A line that is no
// setting, no picture and no part of a header is reported in `warnings` with its line number
// ("line 17: ..."); a bad value keeps the default and is reported the same way.
std::vector<WEBLIST_BLOCK> weblist_parse(std::string_view text, std::vector<std::string> *warnings);

// Whether a file's text is a web list: its first line that is not blank is "include:" (after
// a UTF-8 byte-order mark, when it starts with one).
bool weblist_looks_like(std::string_view text);

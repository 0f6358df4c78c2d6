// The album's pages: the index with the grid of thumbnails, one page a picture, the stylesheet
// and the script, all as text; links are relative to the album's folder.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "album/weblist.h"

// One picture of the album, as its pages show it.
struct ALBUM_ENTRY {
    std::string stem;    // its files: STEM.html, img/STEM-t.jpg, img/STEM-m.jpg, img/STEM-f.jpg
    std::string name;    // the picture's file name
    std::string caption; // as stored (any bytes; lines end with a line feed)
    std::string date;    // the picture's date and time of day as text
    std::string time;
    int thumb_w = 0, thumb_h = 0;
    int med_w = 0, med_h = 0;
    // Copies for screens of 2 and 3 device pixels a CSS pixel (img/STEM-t2.jpg, -t3.jpg,
    // -m2.jpg, -m3.jpg), made up to this density where the picture has the pixels: 1 for none.
    int thumb_x = 1, med_x = 1;
    int full_w = 0, full_h = 0; // 0 when no full-size copy is made
    int orig_w = 0, orig_h = 0; // the picture as stored in its file
    int64_t file_size = 0;
    int64_t shown_time = 0; // the date and time shown (the photo's EXIF date when it has one), for the order
};

// The page's header. From a web list: the user's header read by the HTML5 parsing rules (as
// a browser reads it: comments, raw text in script and style), its title (as text), its body's
// background colour (checked to be a colour, else empty) and what its body holds, written out
// again with every element closed, after the scripts, styles and style sheets of its head;
// the document's own parts (doctype, HTML, HEAD, its meta lines, BODY), comments and <base>
// are left out. `warnings` tells what was left out and why.
// Without a web list: the folder's name as title and heading, on the album's plain look.
struct ALBUM_HEADER {
    std::string title; // text, not HTML
    std::string background;
    std::string body; // HTML
    bool plain = false;
    std::vector<std::string> warnings;
};
ALBUM_HEADER album_header_split(std::string_view html);
ALBUM_HEADER album_plain_header(std::string_view title);

// Text as HTML: & < > " ' escaped.
std::string album_escape(std::string_view text);

// Text in UTF-8, the one rule for every text the album shows: each well-formed UTF-8
// sequence is kept, any other byte is read as Windows-1252 (Latin-1 with its quote marks and
// dashes at 0x80 .. 0x9F) and converted. Control characters other than line feed and tab
// (C0, DEL, C1) are left out.
std::string album_to_utf8(std::string_view text);

// UTF-8 text with bidirectional formatting characters (overrides, embeddings, isolates) put
// in an isolate of its own, so that they reach nothing around it (a tab's title, the alt text);
// an isolate it closes without opening is left out. Text without them is returned as it is.
std::string album_isolate(std::string_view utf8);

// The density copies' names: img/STEM-t2.jpg for kind 't' at density 2 ...
std::string album_copy_file(const std::string &stem, char kind, int density);

std::string album_index_page(const ALBUM_SETTINGS &s, const ALBUM_HEADER &h, const std::vector<ALBUM_ENTRY> &e);
std::string album_picture_page(const ALBUM_SETTINGS &s, const ALBUM_HEADER &h, const std::vector<ALBUM_ENTRY> &e,
                               size_t index);
std::string album_stylesheet(const ALBUM_SETTINGS &s);
std::string album_script();

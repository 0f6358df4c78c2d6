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
    int full_w = 0, full_h = 0; // 0 when no full-size copy is made
    int orig_w = 0, orig_h = 0; // the picture as stored in its file
    int64_t file_size = 0;
};

// The user's header taken apart: its title, its body's background colour (checked to be a
// colour, else empty) and what remains to place on the index page, with the document's own
// tags (doctype, HTML, HEAD with all it holds, BODY) left out and open elements closed.
struct ALBUM_HEADER {
    std::string title;
    std::string background;
    std::string body;
};
ALBUM_HEADER album_header_split(std::string_view html);

// Text as HTML: & < > " ' escaped.
std::string album_escape(std::string_view text);

// Text in UTF-8: as it is when it is valid UTF-8, otherwise read as Latin-1 and converted.
// Control characters other than line feed and tab are left out.
std::string album_to_utf8(std::string_view text);

std::string album_index_page(const ALBUM_SETTINGS &s, const ALBUM_HEADER &h, const std::vector<ALBUM_ENTRY> &e);
std::string album_picture_page(const ALBUM_SETTINGS &s, const ALBUM_HEADER &h, const std::vector<ALBUM_ENTRY> &e,
                               size_t index);
std::string album_stylesheet(const ALBUM_SETTINGS &s);
std::string album_script();

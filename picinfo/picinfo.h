// One picture: its names, size, date, stored edits, caption and ignore mark.
// Its names are strings of any length the system allows; every other field starts at zero
// (`PICINFO{}` or a plain `PICINFO p;` is a record with nothing in it). Copied and moved as a
// value, never with a memory copy.
#pragma once
#include <cstdint>
#include <ctime>
#include <string>

struct PICINFO {
    double gamma{};        // 1.0 = no change
    double contrast{};     // 1.0 = no change
    double rotation{};     // degrees, counter-clockwise positive
    double quality{};      // JPEG quality for whoever renders the edited picture
    int32_t cropped{};     // a crop rectangle is stored
    int32_t crop_width{};  // crop rectangle, in pixels of the stored picture
    int32_t crop_height{};
    int32_t crop_x{};
    int32_t crop_y{};
    int32_t width{};       // full size of the stored picture
    int32_t height{};
    int32_t skip{};        // marked "ignore"
    int64_t file_size{};   // bytes; -1 when the file cannot be opened
    std::string path;      // file name with its folder
    std::string name;      // file name without its folder
    char caption[1000]{};  // every caption line ends with a line feed
    int32_t side_caption{}; // how many bytes at the end of `caption` came from the side file
    char date_text[100]{};
    char time_text[100]{};
    char cc[100]{};        // a "CC:" line, kept and written back unchanged
    uint32_t filetime_high{}; // the picture's time as FILETIME (UTC, 100 ns ticks since 1601)
    uint32_t filetime_low{};
    struct tm date{};      // local date and time, for sorting and the console line
    int32_t exif_turn{};   // the turn the EXIF orientation asks for (degrees, 0 without one)
};


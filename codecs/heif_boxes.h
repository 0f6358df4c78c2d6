// What a HEIF file's own boxes say without libheif: the size its primary image declares for
// itself when it is made from other images (a grid of tiles or an overlay); and, for gathering
// a folder at the cost of reading JPEG headers, the primary image's size and its Exif item (libheif
// 1.15 reads all of the file's picture data when it opens one). libheif 1.15 makes the picture
// at the size the grid's description gives and checks each side alone (up to 32768), while its
// reported size is the ispe box's: a file of a few hundred bytes could have it make 2.5 GB.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

// Where the file's bytes are: an open file, or bytes in memory.
struct HeifSource {
    FILE *file = nullptr;
    std::string_view bytes;
};

// True, with the canvas's width and height, when the file holds a grid or an overlay whose
// description could be read: the largest such canvas (the primary image may be one, or be made
// from one); false otherwise (coded images only, or boxes that can't be read: libheif then
// says what is wrong).
bool heif_declared_canvas(const HeifSource &source, uint64_t *width, uint64_t *height);

// The primary image's size as libheif gives it (its ispe, the sides exchanged by a quarter turn
// of irot), from the meta box alone. False when the boxes don't tell it that simply (a clap
// crop, no ispe, boxes that can't be read, an item's data beyond the file's end): libheif is
// then asked.
bool heif_header_size(const HeifSource &source, uint64_t *width, uint64_t *height);

// True when the meta box could be read and an item's data is said to lie beyond the file's end
// (or its idat box's): libheif 1.15 would allocate the length claimed before finding the data
// missing, so a file of a few hundred bytes could make it take gigabytes.
bool heif_items_outside(const HeifSource &source);

// The payload of the first Exif item that describes the primary image (its cdsc reference),
// into *payload, empty when there is none. False when the boxes can't be read so far.
bool heif_header_exif(const HeifSource &source, std::string *payload);

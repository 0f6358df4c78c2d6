// The size a HEIF file's primary image declares for itself when it is made from other images (a
// grid of tiles or an overlay), read from the file's own boxes. libheif 1.15 makes the picture
// at the size the grid's description gives and checks each side alone (up to 32768), while its
// reported size is the ispe box's: a file of a few hundred bytes could have it make 2.5 GB.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string_view>

// Where the file's bytes are: an open file, or bytes in memory.
struct HeifSource {
    FILE *file = nullptr;
    std::string_view bytes;
};

// True, with the canvas's width and height, when the primary image is a grid or an overlay
// whose description could be read; false otherwise (a coded image, or boxes that can't be
// read: libheif then says what is wrong).
bool heif_declared_canvas(const HeifSource &source, uint64_t *width, uint64_t *height);

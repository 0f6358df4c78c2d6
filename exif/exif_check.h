// The whole structure of an EXIF block checked before any other library is handed it: every
// directory, every value and the embedded thumbnail must lie inside the block, and no directory
// may be reached twice. A block that fails is damaged and is copied nowhere.
#pragma once
#include <string_view>

// What exif_block_check found.
enum : int {
    EXIF_BLOCK_OK = 0,
    EXIF_BLOCK_TRUNCATED = 1,    // a directory or its next-directory pointer runs past the block's end
    EXIF_BLOCK_OUT_OF_RANGE = 2, // a value, a sub-directory or the thumbnail lies outside the block
    EXIF_BLOCK_LOOP = 3,         // a directory is reached twice (a loop of pointers)
    EXIF_BLOCK_NOT_TIFF = 4,     // no TIFF header ("II" 42 or "MM" 42)
    EXIF_BLOCK_BAD_TYPE = 5,     // an entry of a type whose size is unknown
};

// Checks `tiff`, an EXIF block from its TIFF header on (the APP1 body after "Exif" 0 0): IFD0
// and the directories after it, the Exif, GPS and interoperability sub-directories and any
// SubIFDs, each entry's value where it is stored outside the entry, and IFD1's thumbnail.
// Maker notes are values like any other (their own inner layout is the maker's).
int exif_block_check(std::string_view tiff);

// A short English text for a result of exif_block_check ("truncated", "an IFD loop" ...).
const char *exif_block_problem(int result);

// What a source picture holds besides its pixels: its EXIF block, its XMP packet and its ICC
// colour profile, read from a JPEG's segments or a PNG's chunks by our own walks
// (bytes/jpeg_walk.h, bytes/png_chunks.h), from the container of a HEIF/AVIF, WebP or JPEG XL
// picture by the format's library (codecs/codecs_meta.h).
// The EXIF block is kept only when our own check of its whole structure accepted it
// (exif/exif_check.h), so that no other library is ever handed a half-readable block.
#pragma once
#include <string>

// icc_incomplete for a profile that was there whole but can't be inflated (a PNG's iCCP).
inline constexpr int META_ICC_UNREADABLE = 2;

struct MetaSource {
    std::string exif; // the EXIF block from its TIFF header on; empty when none or damaged
    std::string xmp;  // the XMP packet; empty when none
    std::string icc;  // the ICC profile (a JPEG's chunks joined in order, a PNG's inflated); empty when none or incomplete
    int exif_problem = 0; // a result of exif_block_check other than 0: the block was left out
    int icc_incomplete = 0; // the profile (its chunks) did not make a whole profile: it was left out
                            // (META_ICC_UNREADABLE: a PNG's compressed profile can't be read)
};

// Reads what `path` holds into *source (left empty for a file of another format, or a
// container its library can't read). 0 read
// (whatever was found); -1 the file can't be opened or is no regular file.
int meta_read_source(const char *path, MetaSource *source);

// The same from an open file, read from its current position.
void meta_read_source_fd(int fd, MetaSource *source);

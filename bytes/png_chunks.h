// A PNG file's chunks, walked by our own bounded reader, and what they hold beside the pixels:
// the EXIF block of an eXIf chunk, the XMP packet of an iTXt chunk keyed "XML:com.adobe.xmp",
// the ICC profile of the iCCP chunk (inflated), and the same from ImageMagick's older raw
// profile text chunks. Shared by the colour profile reader (colour/),
// the metadata carried into copies (meta/) and the date a picture was taken (picinfo/).
//
// A chunk is a four-byte length (high byte first, at most 2^31 - 1), a four-byte type, that
// many bytes of data and a CRC. The walk's rules for damaged files:
// - a length above 2^31 - 1 ends the walk (no PNG has one: what follows is no chunk);
// - data that runs past the end of the file ends the walk; a chunk read that way is cut short;
// - a chunk's data is read in blocks as the file gives them, so a length claimed beyond the
//   file's end never makes a buffer of that size;
// - the CRCs are not checked: what a chunk holds is checked by its own reader (the EXIF block
//   by exif/, the profile by its header's size, compressed data by zlib), as for every other
//   format.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "bytes/fd_reader.h"
#include "bytes/icc_chunks.h"

inline constexpr std::string_view PNG_SIGNATURE{"\x89PNG\r\n\x1a\n", 8};
// No chunk's EXIF block, XMP packet or profile is read larger than this (inflated or not):
// the limit of every format's reader for what a file holds beside its pixels.
inline constexpr size_t PNG_MAX_META = ICC_MAX_PROFILE;
// No walk goes over more chunks than this (a picture's data is rarely in more than a few
// thousand IDAT chunks).
inline constexpr uint32_t PNG_MAX_CHUNKS = 1u << 20;

struct PngChunk {
    uint32_t length = 0; // bytes of data
    char type[4] = {};
    std::string_view name() const { return {type, 4}; }
};

// Reads the signature; false when the file does not start with one.
bool png_walk_start(FdReader &src);
// Reads the next chunk's length and type. False at the end of the walk: the file ended, or the
// length is above 2^31 - 1.
bool png_walk_next(FdReader &src, PngChunk *chunk);
// Steps over the chunk's data and CRC; false when the file ends first.
bool png_walk_skip(FdReader &src, const PngChunk &chunk);

enum class PngRead { ok, too_large, cut_short };
// Reads the chunk's data into *data and steps over its CRC. too_large (nothing read) when it
// holds more than `max` bytes; cut_short when the file ends first (*data then holds what the
// file had).
PngRead png_walk_read(FdReader &src, const PngChunk &chunk, size_t max, std::string *data);

// A zlib stream inflated into *out, at most `max` bytes; false when it is damaged, cut short
// or would be larger.
bool png_inflate(std::string_view packed, size_t max, std::string *out);

// The profile an iCCP chunk's data holds: the profile's name (1 to 79 bytes), a NUL, the
// compression method (0, deflate) and the zlib stream of the profile. Empty when any of it is
// wrong, or the profile's header does not give its own size.
std::string png_iccp_profile(std::string_view data);

// Whether an iTXt chunk's data is the XMP packet's (keyword "XML:com.adobe.xmp"); the packet
// (inflated when the chunk is compressed) then in *xmp, left empty when it can't be read.
bool png_itxt_xmp(std::string_view data, std::string *xmp);

// Whether a tEXt or zTXt chunk's data is one of ImageMagick's raw profiles (keyword "Raw
// profile type " and the profile's name: "exif" or "APP1", "xmp", ...; the text a line break,
// the name, a line break, the length in bytes, a line break and two hex digits a byte, in
// lines); its name then in *name (a view into `data`) and its bytes in *bytes, left empty when
// they can't be read whole.
bool png_raw_profile(std::string_view data, bool compressed, std::string_view *name, std::string *bytes);

// What png_read_meta is to look for.
enum : unsigned { PNG_META_EXIF = 1, PNG_META_XMP = 2, PNG_META_ICC = 4 };

struct PngMeta {
    std::string exif;     // the first eXIf chunk's TIFF block (a leading "Exif\0\0" taken off)
    bool exif_seen = false;
    bool exif_cut = false; // that chunk ran past the file's end or was too large: exif is empty
    std::string xmp;      // the first XMP iTXt chunk's packet
    bool xmp_seen = false; // such a chunk stood there (xmp empty: it can't be read)
    std::string icc;      // the iCCP chunk's profile, inflated
    bool icc_seen = false; // an iCCP chunk stood there (icc empty: it can't be read)
};

// Reads what `want` asks for from a PNG file, from the reader's position (the signature): the
// iCCP chunk before the first IDAT (where it must stand), eXIf and the XMP iTXt chunk up to
// IEND (some writers put them after the pixels); without those, ImageMagick's raw profiles of
// EXIF and XMP in tEXt or zTXt chunks stand for them. The walk stops as soon as nothing wanted
// can still come. False (*meta empty) when the file is no PNG.
bool png_read_meta(FdReader &src, unsigned want, PngMeta *meta);

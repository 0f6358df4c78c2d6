// The colour profile a picture file holds, read without decoding its pixels: a JPEG's APP2
// ICC_PROFILE chunks joined in their order, a PNG's iCCP chunk inflated, the profile libheif,
// libwebp or libjxl hand the codecs/ readers (codecs/codecs.h). The profile's bytes are not
// judged here: whether Little CMS can use them is found when a conversion is made
// (colour/colour_convert.h), so a reader of another format can hand its profile over as it is.
#pragma once
#include <string>
#include <string_view>

// What a file says of its colours.
struct ColourSource {
    std::string icc; // the embedded profile; empty when the file has none (taken as sRGB)
    int problem = 0; // one of COLOUR_SOURCE_ below when a profile was there but can't be had whole
    int components = 0; // a JPEG's colour components (4: CMYK or YCCK); 0 for other files
};

enum : int {
    COLOUR_SOURCE_OK = 0,
    COLOUR_SOURCE_INCOMPLETE = 1, // JPEG: a chunk missing, doubled, numbered wrongly, or the size not the header's
    COLOUR_SOURCE_UNREADABLE = 2, // PNG: the iCCP chunk cut short, or its compressed profile damaged
};

// The line a problem is told by ("the picture's colour profile is incomplete"), without a
// full stop; empty for COLOUR_SOURCE_OK.
const char *colour_source_problem(int problem);

// The profile of an open JPEG file, read from its position up to its first scan.
ColourSource colour_source_of_jpeg_fd(int fd);

// The profile of an open PNG file, read from its position (the signature) up to its first IDAT.
ColourSource colour_source_of_png_fd(int fd);

// Whether the picture's pixels came out of the decoder in sRGB already: a CMYK JPEG whose CMYK
// profile the JPEG decoder applies while it decodes (bmp/bmp_jpeg.h). Such a picture is then
// taken as sRGB, and its copies carry sRGB's profile instead of its own.
bool colour_decoded_to_srgb(const ColourSource &source);

// The profile the decoded pixels are in: empty (sRGB) for a picture decoded to sRGB, else the
// file's own.
std::string_view colour_pixels_profile(const ColourSource &source);

// The profile of the picture file `path`, by its first bytes: JPEG and PNG read here, HEIF
// and AVIF, WebP and JPEG XL through their codecs/ readers' headers. Any other file, or one
// that can't be read, gives an empty source (taken as sRGB). Only a regular file is read (a
// named pipe in a picture's place never blocks).
ColourSource colour_source_of_file(const char *path);

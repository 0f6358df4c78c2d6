// What the readers of today's photo formats (HEIF and AVIF, WebP, JPEG XL) share: their
// results, what they keep beside the pixels, and the size read from a file's header.
#pragma once
#include <cstdint>
#include <string>

// Results of every reader in codecs/.
enum : int {
    CODECS_OK = 0,
    CODECS_CANNOT_OPEN = -1, // the file can't be opened or read
    CODECS_NOT_DECODED = -2, // the library can't read or decode it (not of the format, damaged, cut short)
    CODECS_NO_MEMORY = -3,   // no memory for the pixels
    CODECS_TOO_LARGE = -4,   // beyond the pixel limit (bmp/bmp_limits.h): refused before decoding
};

// What a picture file holds beside its pixels, kept with the decoded picture.
struct CodecsMeta {
    // The EXIF block from its TIFF header on ("II*\0" or "MM\0*"), empty when the file has none:
    // the date taken and the camera's orientation are read from it by exif/.
    std::string exif;
    // The XMP packet (HEIF's application/rdf+xml item, WebP's XMP chunk, JPEG XL's xml box),
    // empty when the file has none. Read for the copies' metadata (codecs/codecs_meta.h), not
    // by the size reading of a gathering.
    std::string xmp;
    // The embedded ICC colour profile, empty when the file has none.
    std::string icc;
    // Whether the reader has already turned the picture the way the file means it (HEIF's
    // irot/imir/clap, JPEG XL's own orientation): an EXIF orientation is then not applied again.
    // False for WebP, whose EXIF orientation applies as for JPEG.
    bool oriented = false;
};

// A file's picture as its header describes it, without decoding the pixels.
struct CodecsInfo {
    int32_t width = 0;  // as the decoded picture will be (after the container's turn)
    int32_t height = 0;
    int32_t bits = 24;  // bits per pixel of the decoded record: always 24 (RGB)
    int32_t depth = 8;  // bits per sample in the file (8, 10, 12 or 16)
    bool alpha = false; // the file has transparency (put over white when decoded)
    bool animated = false; // several frames (the first is decoded)
};

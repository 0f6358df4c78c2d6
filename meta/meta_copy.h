// The metadata of a source picture carried into a JPEG copy of it, through Exiv2: its EXIF,
// XMP and ICC profile, adjusted to the copy (upright, its own size, no stale thumbnail), and
// its caption where other photo programs look for it. Exiv2 reports failures by exceptions;
// every one is caught here and becomes a result, so nothing is thrown past this module.
#pragma once
#include <cstdio>
#include <mutex>
#include <string>

#include "bmp/bmp.h"
#include "meta/meta_source.h"

// What the copy keeps.
struct MetaCopy {
    bool keep_metadata = true; // false: nothing but the colour profile
    bool keep_location = true; // false: no GPS (neither EXIF nor XMP)
    int width = 0, height = 0; // the copy's size
    std::string caption;       // the caption as stored (UTF-8, else Latin-1); empty: none
    // A copy whose pixels were converted to another colour profile carries that one instead of
    // the source's (`profile`, empty for none), and an EXIF colour space of sRGB when it says one.
    bool replace_profile = false;
    std::string profile;
    bool profile_is_srgb = false;
};

// Results.
enum : int {
    META_OK = 0,
    META_LIBRARY_ERROR = -1, // Exiv2 failed (the reason is in `why`)
};

// The Exiv2 library made ready for use from several threads (its XMP toolkit), and shut down
// at the end of the holder's life. One for the program, made before any thread is started.
class MetaLibrary {
public:
    MetaLibrary();
    ~MetaLibrary();
    MetaLibrary(const MetaLibrary &) = delete;
    MetaLibrary &operator=(const MetaLibrary &) = delete;

private:
    std::mutex lock_;
    bool started_ = false;
};

// `jpeg` (a JPEG file's bytes, as our writer made them) with the metadata of `source` adjusted
// by `copy`, into *out. META_OK, or META_LIBRARY_ERROR with the reason in *why (*out is then
// untouched). An XMP packet the XMP toolkit can't read is left out, and *xmp_left_out says so.
int meta_insert(const MetaSource &source, const MetaCopy &copy, const std::string &jpeg, std::string *out,
                std::string *why, bool *xmp_left_out);

// The warnings that what was read of a source costs the copy (a damaged EXIF block, an
// incomplete profile), each a line ended by a line feed, added to *warnings.
void meta_source_warnings(const MetaSource &source, const MetaCopy &copy, std::string *warnings);

// `bmp` encoded as a JPEG of `quality` into *jpeg, carrying the metadata of `source` adjusted
// by `copy`. A failure of Exiv2 or an unreadable XMP packet costs only that metadata, with a
// warning line added to *warnings. Returns what bmp_write_jpeg_stream returns.
int meta_encode_jpeg(const BMPIMAGE *bmp, int quality, const MetaSource &source, const MetaCopy &copy,
                     std::string *jpeg, std::string *warnings);

// Writes `bmp` as a JPEG of `quality` at the stream's position, carrying the metadata of the
// picture file `source_path` adjusted by `copy`. The metadata goes into the encoded bytes in
// memory before anything is written to `stream`. A damaged EXIF block, an incomplete profile or
// a failure of Exiv2 costs only that metadata: one warning line on `log` each, and the picture is
// written. Returns what bmp_write_jpeg_stream returns (BMP_WRITE_LIBRARY_ERROR also when
// writing the stream fails).
int meta_write_jpeg_stream(const BMPIMAGE *bmp, FILE *stream, int quality, const char *source_path,
                           const MetaCopy &copy, FILE *log);

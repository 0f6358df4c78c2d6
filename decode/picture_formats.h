// The picture formats Kadrex reads, one entry each: the one table that the decoding, the
// size reading, the gathering of folders and every question "is this a JPEG?" ask. Adding a
// format is one entry in decode/picture_formats.cpp plus its reader.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdio>
#include <span>
#include <string_view>

#include "bmp/bmp.h"
#include "bmp/bmp_jpeg.h"

// Where the stored edits of a picture of the format live.
enum class FormatEdits {
    in_file,   // the picture's own first comment segment (JPEG)
    side_file, // the side file beside the picture (the name with the extension "txt")
};

// What a file of the format is.
enum class FormatKind {
    picture, // a picture: gathered from folders by the slideshow, the album and the export
    page,    // a document page rendered by Ghostscript (may take a minute): only named one by one
};

// How many first bytes of a file the recognisers look at.
inline constexpr size_t DECODE_HEAD_BYTES = 32;

struct PictureFormat {
    std::string_view name;                        // as messages and documents name it
    std::span<const std::string_view> extensions; // lower case, without the dot; matched in any case
    // Whether the first bytes of a file (as many as it holds, up to DECODE_HEAD_BYTES) are of
    // this format.
    bool (*recognise)(std::string_view head);
    // The width, height and bits per pixel (outputs may be null), as `read` would give them;
    // `info_without_decoding` when that reads only the header. 0 or the reader's negative code.
    int (*info)(const char *name, int *width, int *height, int *bits, FILE *stream);
    bool info_without_decoding;
    // The picture into the record (initialised; its layout kept); messages to `stream` when
    // given. 0 or the reader's negative code.
    int (*read)(BMPIMAGE *bmp, const char *name, FILE *stream);
    // Decoding at `eighths` / 8 of the full size (1 to 8), each side rounded up, silently; null
    // for a format that decodes only at full size. 0 or a negative code.
    int (*read_scaled)(BMPIMAGE *bmp, const char *name, int eighths) = nullptr;
    // Decoding only the rectangle `part` of the picture at `eighths` / 8 of its full size,
    // silently, stopped early when `cancel` is set (bmp_read_jpeg_stream_part: `part` receives
    // the rectangle decoded). Null for a format that can't skip what is not asked for.
    int (*read_part)(BMPIMAGE *bmp, const char *name, int eighths, BmpPart *part,
                     const std::atomic<bool> *cancel) = nullptr;
    // Decoding an open file at `eighths` / 8 of the full size (8 for a format without a
    // reduced-size decoding) saying nothing, for decoding ahead of time: a warning counts as a
    // failure (the ordinary reading then gives the messages). Null for a format not decoded ahead.
    int (*read_quiet)(BMPIMAGE *bmp, FILE *file, int eighths) = nullptr;
    FormatEdits edits = FormatEdits::side_file;
    FormatKind kind = FormatKind::picture;
};

// Every format, in the order they are tried by first bytes. The last entry (Windows BMP) also
// takes every file no entry recognises.
std::span<const PictureFormat> decode_formats();

// The JPEG entry: the format whose files hold their edits, and the one the programs write.
const PictureFormat &decode_jpeg_format();

// The format the name's extension (the text after its last dot, any letter case) gives, or
// null when no entry lists it.
const PictureFormat *decode_format_for_name(std::string_view name);

// The format whose first bytes `head` holds (up to DECODE_HEAD_BYTES), or null.
const PictureFormat *decode_format_for_bytes(std::string_view head);

// The format of the file's first bytes; null when none is recognised or the file can't be read.
const PictureFormat *decode_format_of_file(const char *name);

// The format a file is read as: the one its name gives, else the picture format its first
// bytes are of (a document page only under its own extension), else the last entry (Windows
// BMP). `*by_name` tells whether the name gave it.
const PictureFormat &decode_format_to_read(const char *name, bool *by_name);

// Whether folders named to the slideshow, the album and the export give files of this name:
// its name has an extension (a dot) that is that of a picture format (never of a page format).
bool decode_gathered_from_folders(std::string_view name);

// Where a file's edits live, by its first bytes: in the file when they are of a format that
// keeps its edits there (a JPEG); also when the file can't be read, is no regular file or is
// shorter than three bytes, so that the comment writer reports why; else in the side file.
FormatEdits decode_edits_of_file(const char *name);

// The same for the first bytes of a file.
FormatEdits decode_edits_of_bytes(std::string_view head);

#include "decode/bmp_read.h"

#include <cctype>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>


#include "bmp/bmp_jasper.h"
#include "bmp/bmp_jpeg.h"
#include "bmp/bmp_limits.h"
#include "bmp/bmp_png.h"
#include "bmp/bmp_rows.h"
#include "bytes/byte_order.h"
#include "console/console.h"
#include "bmp/bmp_input.h"
#include "zyqgs/zyqgs.h"

std::atomic<int> zyqbmp_pageno{-1};
std::atomic<double> zyqbmp_dpi{150.0};

namespace {

// Where things are in an uncompressed BMP file with a 14-byte file header and a 40-byte
// information header.
constexpr long kBmpInfoAt = 18;           // width, height, planes, bit count and more
constexpr long kBmpBitCountAt = 28;       // bits per pixel
constexpr size_t kBitCountInHeader = kBmpBitCountAt - kBmpInfoAt;
constexpr int64_t kBmpHeadersEnd = 54;    // the palette, or a 24-bit file's pixels
constexpr int64_t kBmpPaletteBytes = 1024; // 256 entries of 4 bytes
constexpr int64_t kBmp8BitPixelsAt = kBmpHeadersEnd + kBmpPaletteBytes; // 1078

// Where the pixels of an 8-bit or 24-bit file start.
int64_t pixel_offset_for(int bits) { return bits == 24 ? kBmpHeadersEnd : kBmp8BitPixelsAt; }

// The text after the last "." anywhere in the name (the whole name without one), at most
// 15 characters, in lower case.
std::string extension_of(std::string_view name)
{
    size_t dot = name.rfind('.');
    std::string ext(dot == std::string_view::npos ? name : name.substr(dot + 1), 0, 15);
    for (char &c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

bool is_jpeg(std::string_view ext) { return ext == "jpg" || ext == "jpeg"; }
bool is_postscript(std::string_view ext) { return ext == "ps" || ext == "eps" || ext == "pdf"; }

// The 20 bytes at kBmpInfoAt of a BMP file (width, height, planes, bit count and more), as
// far as the file holds them: read once, for the depth and the size alike.
struct BmpHeader {
    unsigned char bytes[20];
    size_t got = 0;
    bool complete() const { return got == sizeof bytes; }
    int32_t width() const { return static_cast<int32_t>(bytes_le32(bytes)); }
    int32_t height() const { return static_cast<int32_t>(bytes_le32(bytes + 4)); }
    // The bit count (the byte at kBmpBitCountAt), or EOF when the file ends before it.
    int bits() const { return got > kBitCountInHeader ? bytes[kBitCountInHeader] : EOF; }
};

// False when the file ends (or cannot be read) before the whole header.
bool read_header(FILE *fp, BmpHeader *header)
{
    header->got = std::fseek(fp, kBmpInfoAt, SEEK_SET) == 0 ? std::fread(header->bytes, 1, sizeof header->bytes, fp) : 0;
    return header->complete();
}

bool has_bmp_depth(int bits, const char *name, FILE *stream)
{
    if (bits == 8 || bits == 24) return true;
    nprintf(stream, "BMP file %s is not 8-bit or 24-bit.\n", name);
    return false;
}

// Where the pixels of an 8-bit or 24-bit file of a positive size lie.
struct BmpLayout {
    int32_t width, height;
    int bits;
    int64_t pixel_offset; // where the bottom row starts
    int64_t row_bytes;    // a row's pixels
    int64_t padded_row;   // a row in the file, padded to 4 bytes
};

// The header's size for a file of `bits` per pixel; false, with the message written, when the
// width or height is not positive (top-down files and empty pictures: nothing to size a record by).
bool layout_of(const BmpHeader &header, int bits, const char *name, FILE *stream, BmpLayout *layout)
{
    const int32_t width = header.width(), height = header.height();
    if (width <= 0 || height <= 0) {
        nprintf(stream, "BMP file %s has a width or height that is not positive (%d x %d).\n", name, width, height);
        return false;
    }
    const int64_t row_bytes = static_cast<int64_t>(width) * (bits / 8);
    *layout = {width, height, bits, pixel_offset_for(bits), row_bytes, (row_bytes + 3) & ~int64_t{3}};
    return true;
}

// Whether a file of `size` bytes holds padded_row x height bytes after the offset; the message
// written when not. Compared by division: for a hostile header (2^31 - 1 square) even the
// 64-bit product would overflow.
bool holds_pixels(const BmpLayout &l, int64_t size, const char *name, FILE *stream)
{
    if (size >= l.pixel_offset && l.padded_row <= (size - l.pixel_offset) / l.height) return true;
    nprintf(stream, "File %s is too short.  Perhaps it is not a BMP file.\n", name);
    return false;
}

// An 8-bit file's palette into the record.
bool read_palette(BMPIMAGE *bmp, FILE *fp)
{
    unsigned char palette[kBmpPaletteBytes];
    if (std::fseek(fp, kBmpHeadersEnd, SEEK_SET) != 0 || std::fread(palette, 1, sizeof palette, fp) != sizeof palette)
        return false;
    for (int k = 0; k < 256; ++k) {
        bmp->blue[k] = palette[4 * k];
        bmp->green[k] = palette[4 * k + 1];
        bmp->red[k] = palette[4 * k + 2];
    }
    return true;
}

// The pixel rows into the allocated record; false when the file ends early.
bool read_pixel_rows(BMPIMAGE *bmp, FILE *fp, const BmpLayout &l)
{
    if (bmp->type == BMP_TYPE_WINDIB) {
        // The file's pixel array is exactly the record's layout.
        const size_t bytes = static_cast<size_t>(l.padded_row * l.height);
        return std::fseek(fp, static_cast<long>(l.pixel_offset), SEEK_SET) == 0 &&
               std::fread(bmp->data, 1, bytes, fp) == bytes;
    }
    // File row k (bottom row first) becomes record row height - 1 - k, without padding.
    const auto row_bytes = static_cast<size_t>(l.row_bytes);
    for (int32_t k = 0; k < l.height; ++k) {
        unsigned char *row = bmp_row(bmp, l.height - 1 - k);
        if (std::fseek(fp, static_cast<long>(l.pixel_offset + k * l.padded_row), SEEK_SET) != 0 ||
            std::fread(row, 1, row_bytes, fp) != row_bytes)
            return false;
    }
    if (l.bits == 24) bmp_swap_red_blue(bmp->data, static_cast<int64_t>(l.width) * l.height);
    return true;
}

// An 8-bit or 24-bit BMP file, already open: header, palette and pixels into the record.
int read_bmp_open_file(BMPIMAGE *bmp, FILE *fp, const char *name, FILE *stream)
{
    BmpHeader header;
    const bool header_read = read_header(fp, &header);
    const int bits = header.bits();
    if (!has_bmp_depth(bits, name, stream)) return BMP_READ_BAD_DEPTH;
    const int64_t size = bmp_file_size(fp);
    if (size < pixel_offset_for(bits)) {
        nprintf(stream, bits == 24 ? "Input file %s is too small to be an 24-bit BMP file.\n"
                                   : "Input file %s is too small to be an 8-bit BMP file.\n",
                name);
        return BMP_READ_TOO_SMALL;
    }
    if (!header_read) {
        nprintf(stream, "Error reading BMP file %s.\n", name);
        return BMP_READ_HEADER_UNREADABLE;
    }
    BmpLayout l;
    if (!layout_of(header, bits, name, stream, &l)) return BMP_READ_NOT_POSITIVE;
    bmp->bpp = bits;
    bmp->width = l.width;
    bmp->height = l.height;
    nprintf(stream, "Image %s is %d x %d pixels.\n", name, l.width, l.height);

    if (!holds_pixels(l, size, name, stream)) return BMP_READ_TOO_SHORT;
    // Sizes no record can hold fail just below; sizes beyond the pixel limit are refused here.
    if (bmp_needed_size(l.width, l.height, bits) >= 0 && !bmp_size_allowed(l.width, l.height, name, stream))
        return BMP_READ_TOO_LARGE;
    if (!bmp_alloc(bmp)) {
        nprintf(stream, "Cannot allocate memory for bitmap.\n");
        return BMP_READ_NO_MEMORY;
    }
    if (bits == 8 && !read_palette(bmp, fp)) {
        nprintf(stream, "Cannot read color palette from file %s.\n", name);
        return BMP_READ_NO_PALETTE;
    }
    if (!read_pixel_rows(bmp, fp, l)) {
        nprintf(stream, bits == 24 ? "Premature EOF reading BMP file %s.\n" : "Premature EOF reading BMP8 file %s.\n",
                name);
        bmp_free(bmp);
        return BMP_READ_PREMATURE_END;
    }
    return BMP_READ_OK;
}

int read_bmp_file(BMPIMAGE *bmp, const char *name, FILE *stream)
{
    FileHandle fp = bmp_open_input(name, stream, "Cannot open BMP file %s for input.\n");
    if (!fp) return BMP_READ_CANNOT_OPEN;
    return read_bmp_open_file(bmp, fp.get(), name, stream);
}

// The rules of bmp_read, tried in order. A rule that takes the file by its extension gives
// the reader's result; one that gives nothing leaves the file to the next rule. Whatever no
// rule takes is read as a BMP file (with a warning unless its extension is "bmp").
using ReadRule = std::optional<int> (*)(BMPIMAGE *bmp, const char *name, std::string_view ext, FILE *stream);

// "ps", "eps" and "pdf": a page rendered through Ghostscript.
std::optional<int> read_postscript_rule(BMPIMAGE *bmp, const char *name, std::string_view ext, FILE *stream)
{
    if (!is_postscript(ext)) return std::nullopt;
    return zyqgs_read_pdf_or_ps_bmp(bmp, name, zyqbmp_pageno, zyqbmp_dpi, stream);
}

// "png": the PNG decoder.
std::optional<int> read_png_rule(BMPIMAGE *bmp, const char *name, std::string_view ext, FILE *stream)
{
    if (ext != "png") return std::nullopt;
    return bmp_read_png(bmp, name, stream);
}

// "jpg" and "jpeg": libjpeg.
std::optional<int> read_jpeg_rule(BMPIMAGE *bmp, const char *name, std::string_view ext, FILE *stream)
{
    if (!is_jpeg(ext)) return std::nullopt;
    FileHandle fp = bmp_open_input(name, stream, "Cannot open JPEG file %s for input.\n");
    if (!fp) return BMP_JPEG_CANNOT_OPEN;
    return bmp_read_jpeg_stream(bmp, fp.get());
}

// Every extension the rules above did not take, except "bmp": offered to the component-image
// (JasPer) decoder, which reads the file when it identifies its format.
std::optional<int> read_jasper_rule(BMPIMAGE *bmp, const char *name, std::string_view ext, FILE *stream)
{
    if (ext == "bmp") return std::nullopt; // BMP files are never offered
    // Asked first without a record (and so silently) whether the format is known at all.
    if (bmp_jasper_read(nullptr, name, nullptr) < 0) return std::nullopt;
    return bmp_jasper_read(bmp, name, stream);
}

constexpr ReadRule read_rules[] = {read_postscript_rule, read_png_rule, read_jpeg_rule, read_jasper_rule};

// The rules of bmp_info, in the same manner and the same order, so that every file gets its
// size from the reader that would decode it: the size given is the picture's own, or the
// call fails.
using InfoRule = std::optional<int> (*)(const char *name, std::string_view ext, int *width, int *height, int *bits,
                                        FILE *stream);

// "ps", "eps" and "pdf": a BMP header would be nonsense (and its warning alarming); the size is
// that of the page Ghostscript renders, in 24-bit colour.
std::optional<int> postscript_info_rule(const char *name, std::string_view ext, int *width, int *height, int *bits,
                                        FILE *stream)
{
    if (!is_postscript(ext)) return std::nullopt;
    const int rc = zyqgs_pdf_or_ps_info(name, zyqbmp_pageno, zyqbmp_dpi, width, height, stream);
    if (rc == 0 && bits) *bits = 24;
    return rc;
}

// "png": the PNG decoder's header reader.
std::optional<int> png_info_rule(const char *name, std::string_view ext, int *width, int *height, int *bits,
                                 FILE *stream)
{
    if (ext != "png") return std::nullopt;
    return bmp_png_info(name, width, height, bits, stream);
}

// "jpg" and "jpeg": libjpeg reports on the standard error stream.
std::optional<int> jpeg_info_rule(const char *name, std::string_view ext, int *width, int *height, int *bits,
                                  FILE * /*stream*/)
{
    if (!is_jpeg(ext)) return std::nullopt;
    return bmp_jpeg_info(name, width, height, bits);
}

// The component-image formats, from their headers.
std::optional<int> jasper_info_rule(const char *name, std::string_view ext, int *width, int *height, int *bits,
                                    FILE *stream)
{
    if (ext == "bmp") return std::nullopt;
    if (bmp_jasper_read(nullptr, name, nullptr) < 0) return std::nullopt;
    return bmp_jasper_info(name, width, height, bits, stream);
}

constexpr InfoRule info_rules[] = {postscript_info_rule, png_info_rule, jpeg_info_rule, jasper_info_rule};

void warn_treated_as_bmp(std::string_view ext, const char *name, FILE *stream)
{
    if (ext != "bmp") nprintf(stream, "Warning:  file %s has no extension.  Treating as BMP file.\n", name);
}

} // namespace

int bmp_read(BMPIMAGE *bmp, const char *name, FILE *stream)
{
    const std::string ext = extension_of(name);
    for (ReadRule rule : read_rules)
        if (std::optional<int> result = rule(bmp, name, ext, stream)) return *result;
    warn_treated_as_bmp(ext, name, stream);
    return read_bmp_file(bmp, name, stream);
}

int bmp_info(const char *name, int *width, int *height, int *bits, FILE *stream)
{
    const std::string ext = extension_of(name);
    for (InfoRule rule : info_rules)
        if (std::optional<int> result = rule(name, ext, width, height, bits, stream)) return *result;
    warn_treated_as_bmp(ext, name, stream);
    return bmp_bmp_info(name, width, height, bits, stream);
}

int bmp_is_postscript_name(const char *name) { return is_postscript(extension_of(name)) ? 1 : 0; }

int bmp_is_jpeg_name(const char *name) { return is_jpeg(extension_of(name)) ? 1 : 0; }

int bmp_bmp_info(const char *name, int *width, int *height, int *bits, FILE *stream)
{
    FileHandle fp = bmp_open_input(name, stream, "Can't open file %s for input.\n");
    if (!fp) return BMP_READ_CANNOT_OPEN;
    if (bmp_file_size(fp.get()) < kBmpHeadersEnd) {
        nprintf(stream, "Input file %s is too small to be a BMP file.\n", name);
        return BMP_READ_TOO_SMALL;
    }
    BmpHeader header;
    if (!read_header(fp.get(), &header)) {
        nprintf(stream, "Error reading BMP file %s.\n", name);
        return BMP_READ_HEADER_UNREADABLE;
    }
    // What the reader would refuse has no size: bytes that are no BMP header (another
    // format taken for BMP) must not pass for one.
    const int depth = header.bits();
    if (!has_bmp_depth(depth, name, stream)) return BMP_READ_BAD_DEPTH;
    BmpLayout l;
    if (!layout_of(header, depth, name, stream, &l)) return BMP_READ_NOT_POSITIVE;
    if (!holds_pixels(l, bmp_file_size(fp.get()), name, stream)) return BMP_READ_TOO_SHORT;
    const int32_t w = l.width, h = l.height;
    if (width) *width = w;
    if (height) *height = h;
    if (bits) *bits = depth;
    return BMP_READ_OK;
}

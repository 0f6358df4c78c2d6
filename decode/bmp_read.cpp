#include "decode/bmp_read.h"

#include <cctype>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <sys/stat.h>

#include "bmp/bmp_jasper.h"
#include "bmp/bmp_jpeg.h"
#include "bmp/bmp_limits.h"
#include "bmp/bmp_png.h"
#include "bmp/bmp_rows.h"
#include "bytes/byte_order.h"
#include "console/console.h"
#include "bmp/bmp_input.h"
#include "zyqgs/zyqgs.h"

int zyqbmp_pageno = -1;
double zyqbmp_dpi = 150.0;

namespace {

// Where things are in an uncompressed BMP file with a 14-byte file header and a 40-byte
// information header.
constexpr long kBmpInfoAt = 18;           // width, height, planes, bit count and more
constexpr long kBmpBitCountAt = 28;       // bits per pixel
constexpr int64_t kBmpHeadersEnd = 54;    // the palette, or a 24-bit file's pixels
constexpr int64_t kBmpPaletteBytes = 1024; // 256 entries of 4 bytes
constexpr int64_t kBmp8BitPixelsAt = kBmpHeadersEnd + kBmpPaletteBytes; // 1078

// Where the pixels of an 8-bit or 24-bit file start.
int64_t pixel_offset_for(int bits) { return bits == 24 ? kBmpHeadersEnd : kBmp8BitPixelsAt; }

int64_t file_size(FILE *fp)
{
    struct stat st;
    return fstat(fileno(fp), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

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

// The 20 bytes at kBmpInfoAt of a BMP file: width, height, planes, bit count and more.
struct BmpHeader {
    unsigned char bytes[20];
    int32_t width() const { return static_cast<int32_t>(bytes_le32(bytes)); }
    int32_t height() const { return static_cast<int32_t>(bytes_le32(bytes + 4)); }
    int bits() const { return static_cast<signed char>(bytes[10]); }
};

bool read_header(FILE *fp, BmpHeader *header)
{
    return std::fseek(fp, kBmpInfoAt, SEEK_SET) == 0 && std::fread(header->bytes, 1, sizeof header->bytes, fp) == sizeof header->bytes;
}

// An 8-bit or 24-bit BMP file, already open: header, palette and pixels into the record.
int read_bmp_pixels(BMPIMAGE *bmp, FILE *fp, int bits, const char *name, FILE *stream)
{
    const int64_t pixel_offset = pixel_offset_for(bits);
    const int64_t size = file_size(fp);
    if (size < pixel_offset) {
        nprintf(stream, bits == 24 ? "Input file %s is too small to be an 24-bit BMP file.\n"
                                   : "Input file %s is too small to be an 8-bit BMP file.\n",
                name);
        return BMP_READ_TOO_SMALL;
    }
    BmpHeader header;
    if (!read_header(fp, &header)) {
        nprintf(stream, "Error reading BMP file %s.\n", name);
        return BMP_READ_HEADER_UNREADABLE;
    }
    const int32_t width = header.width(), height = header.height();
    // Top-down files (negative height) and empty pictures: nothing to size the record by.
    if (width <= 0 || height <= 0) {
        nprintf(stream, "BMP file %s has a width or height that is not positive (%d x %d).\n", name, width, height);
        return BMP_READ_NOT_POSITIVE;
    }
    bmp->bpp = bits;
    bmp->width = width;
    bmp->height = height;
    nprintf(stream, "Image %s is %d x %d pixels.\n", name, width, height);

    // The file must hold padded_row x height bytes after the offset. Compared by division:
    // for a hostile header (2^31 - 1 square) even the 64-bit product would overflow.
    const int64_t row_bytes = static_cast<int64_t>(width) * (bits / 8);
    const int64_t padded_row = (row_bytes + 3) & ~int64_t{3};
    if (padded_row > (size - pixel_offset) / height) {
        nprintf(stream, "File %s is too short.  Perhaps it is not a BMP file.\n", name);
        return BMP_READ_TOO_SHORT;
    }
    // Sizes no record can hold fail just below; sizes beyond the pixel limit are refused here.
    if (bmp_needed_size(width, height, bits) >= 0 && !bmp_size_allowed(width, height, name, stream)) return -5;
    if (!bmp_alloc(bmp)) {
        nprintf(stream, "Cannot allocate memory for bitmap.\n");
        return BMP_READ_NO_MEMORY;
    }
    if (bits == 8) {
        unsigned char palette[kBmpPaletteBytes];
        if (std::fseek(fp, kBmpHeadersEnd, SEEK_SET) != 0 || std::fread(palette, 1, sizeof palette, fp) != sizeof palette) {
            nprintf(stream, "Cannot read color palette from file %s.\n", name);
            return BMP_READ_NO_PALETTE;
        }
        for (int k = 0; k < 256; ++k) {
            bmp->blue[k] = palette[4 * k];
            bmp->green[k] = palette[4 * k + 1];
            bmp->red[k] = palette[4 * k + 2];
        }
    }

    bool complete = true;
    if (bmp->type == BMP_TYPE_WINDIB) {
        // The file's pixel array is exactly the record's layout.
        const size_t bytes = static_cast<size_t>(padded_row * height);
        complete = std::fseek(fp, static_cast<long>(pixel_offset), SEEK_SET) == 0 &&
                   std::fread(bmp->data, 1, bytes, fp) == bytes;
    } else {
        // File row k (bottom row first) becomes record row height - 1 - k, without padding.
        for (int32_t k = 0; k < height && complete; ++k) {
            unsigned char *row = bmp_row(bmp, height - 1 - k);
            complete = std::fseek(fp, static_cast<long>(pixel_offset + k * padded_row), SEEK_SET) == 0 &&
                       std::fread(row, 1, static_cast<size_t>(row_bytes), fp) == static_cast<size_t>(row_bytes);
        }
        if (complete && bits == 24) bmp_swap_red_blue(bmp->data, static_cast<int64_t>(width) * height);
    }
    if (!complete) {
        nprintf(stream, bits == 24 ? "Premature EOF reading BMP file %s.\n" : "Premature EOF reading BMP8 file %s.\n",
                name);
        bmp_free(bmp);
        return BMP_READ_PREMATURE_END;
    }
    return BMP_READ_OK;
}

int read_bmp_file(BMPIMAGE *bmp, const char *name, FILE *stream)
{
    int bits = EOF;
    if (FileHandle fp = bmp_open_input(name, stream, "Cannot open BMP file %s for input.\n")) {
        if (std::fseek(fp.get(), kBmpBitCountAt, SEEK_SET) == 0) bits = std::fgetc(fp.get());
    } else {
        return BMP_READ_CANNOT_OPEN;
    }
    if (bits != 24 && bits != 8) {
        nprintf(stream, "BMP file %s is not 8-bit or 24-bit.\n", name);
        return BMP_READ_BAD_DEPTH;
    }
    FileHandle fp = bmp_open_input(name, stream, "Can't open file %s for input.\n");
    if (!fp) return BMP_READ_CANNOT_OPEN;
    return read_bmp_pixels(bmp, fp.get(), bits, name, stream);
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
    if (file_size(fp.get()) < kBmpHeadersEnd) {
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
    if (depth != 8 && depth != 24) {
        nprintf(stream, "BMP file %s is not 8-bit or 24-bit.\n", name);
        return BMP_READ_BAD_DEPTH;
    }
    const int32_t w = header.width(), h = header.height();
    if (w <= 0 || h <= 0) {
        nprintf(stream, "BMP file %s has a width or height that is not positive (%d x %d).\n", name, w, h);
        return BMP_READ_NOT_POSITIVE;
    }
    const int64_t pixel_offset = pixel_offset_for(depth);
    const int64_t padded_row = ((static_cast<int64_t>(w) * (depth / 8)) + 3) & ~int64_t{3};
    const int64_t size = file_size(fp.get());
    if (size < pixel_offset || padded_row > (size - pixel_offset) / h) {
        nprintf(stream, "File %s is too short.  Perhaps it is not a BMP file.\n", name);
        return BMP_READ_TOO_SHORT;
    }
    if (width) *width = w;
    if (height) *height = h;
    if (bits) *bits = depth;
    return BMP_READ_OK;
}

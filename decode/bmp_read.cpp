#include "decode/bmp_read.h"

#include <cstdint>


#include "bmp/bmp_limits.h"
#include "bmp/bmp_rows.h"
#include "bytes/byte_order.h"
#include "console/console.h"
#include "decode/picture_formats.h"
#include "bmp/bmp_input.h"

int zyqbmp_pageno = -1;
double zyqbmp_dpi = 150.0;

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


void warn_treated_as_bmp(const char *name, FILE *stream)
{
    nprintf(stream, "Warning:  file %s has no extension.  Treating as BMP file.\n", name);
}

} // namespace

// The reader is chosen in the table of formats: by the name's extension, else by the file's
// first bytes; a file of neither is read as BMP, after a warning.
int bmp_read(BMPIMAGE *bmp, const char *name, FILE *stream)
{
    bool by_name = false;
    const PictureFormat &format = decode_format_to_read(name, &by_name);
    if (!by_name && format.read == bmp_bmp_read) warn_treated_as_bmp(name, stream);
    return format.read(bmp, name, stream);
}

int bmp_info(const char *name, int *width, int *height, int *bits, FILE *stream)
{
    bool by_name = false;
    const PictureFormat &format = decode_format_to_read(name, &by_name);
    if (!by_name && format.info == bmp_bmp_info) warn_treated_as_bmp(name, stream);
    return format.info(name, width, height, bits, stream);
}

int bmp_bmp_read(BMPIMAGE *bmp, const char *name, FILE *stream)
{
    FileHandle fp = bmp_open_input(name, stream, "Cannot open BMP file %s for input.\n");
    if (!fp) return BMP_READ_CANNOT_OPEN;
    return read_bmp_open_file(bmp, fp.get(), name, stream);
}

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

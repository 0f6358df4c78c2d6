#include "bmp/bmp_png.h"

#include <csetjmp>
#include <cstdint>
#include <memory>

#include <png.h>

#include "bmp/bmp_limits.h"
#include "bmp/bmp_rows.h"
#include "console/console.h"
#include "bmp/bmp_input.h"
#include "mem/zyq_mem.h"

// libpng reports errors by a long jump back into the function that set the jump target.
// The functions that call setjmp below therefore hold only plain data (no objects with
// destructors), and the one variable changed after setjmp and read by the error branch is
// volatile.

namespace {

constexpr int kSignatureBytes = 8;

bool read_signature(FILE *file)
{
    png_byte sig[kSignatureBytes];
    return std::fread(sig, 1, kSignatureBytes, file) == kSignatureBytes && png_sig_cmp(sig, 0, kSignatureBytes) == 0;
}

// The read structure with its info and end-info records. 0, or -3/-4/-5 with the message
// printed and nothing left allocated.
int create_structs(png_structp *png, png_infop *info, png_infop *end, FILE *msg)
{
    *png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (*png == nullptr) {
        nprintf(msg, "Cannot create PNG structure.\n");
        return BMP_PNG_NO_READ_STRUCT;
    }
    *info = png_create_info_struct(*png);
    if (*info == nullptr) {
        png_destroy_read_struct(png, nullptr, nullptr);
        nprintf(msg, "Cannot create PNG info structure.\n");
        return BMP_PNG_NO_INFO_STRUCT;
    }
    *end = png_create_info_struct(*png);
    if (*end == nullptr) {
        png_destroy_read_struct(png, info, nullptr);
        nprintf(msg, "Cannot create PNG end info structure.\n");
        return BMP_PNG_NO_END_STRUCT;
    }
    // libpng reads text, colour-profile and palette-suggestion chunks whole into zeroed memory
    // before it can tell that the file is far too short for them (a chunk too large only
    // warns): a 65-byte file whose text chunk claims 2 GB took that much. None of them changes
    // the pixels read here, so they are skipped unread.
    static constexpr png_byte unused_chunks[] = {'t', 'E', 'X', 't', '\0', 'z', 'T', 'X', 't', '\0', 'i', 'T', 'X', 't', '\0',
                                                 'i', 'C', 'C', 'P', '\0', 's', 'P', 'L', 'T', '\0', 'e', 'X', 'I', 'f', '\0'};
    png_set_keep_unknown_chunks(*png, PNG_HANDLE_CHUNK_NEVER, unused_chunks, 6);
    return BMP_PNG_OK;
}

// Checks the signature and makes the read structures; `name`, when given, is named in the
// message for a file that is not PNG.
int start_read(FILE *file, const char *name, png_structp *png, png_infop *info, png_infop *end, FILE *msg)
{
    if (!read_signature(file)) {
        if (name) nprintf(msg, "File %s doesn't appear to be PNG.\n", name);
        else nprintf(msg, "%s", "File doesn't appear to be PNG.\n");
        return BMP_PNG_NOT_PNG;
    }
    return create_structs(png, info, end, msg);
}

// After an error the library reported: the structures released, the message written.
int library_error(png_structp *png, png_infop *info, png_infop *end, FILE *msg)
{
    png_destroy_read_struct(png, info, end);
    nprintf(msg, "PNG Read Error!\n");
    return BMP_PNG_LIBRARY_ERROR;
}

// Reads the chunks up to the pixels and the picture's header. Called after the caller's
// setjmp, to which a libpng error returns.
void read_header(png_structp png, png_infop info, FILE *file, png_uint_32 *w, png_uint_32 *h, int *depth,
                 int *colour)
{
    png_init_io(png, file);
    png_set_sig_bytes(png, kSignatureBytes);
    png_read_info(png, info);
    png_get_IHDR(png, info, w, h, depth, colour, nullptr, nullptr, nullptr);
}

// Whether some pixels are (partly) transparent: an alpha channel, or a transparency chunk
// (transparent palette entries, or one grey or RGB value that stands for transparent).
bool has_transparency(png_structp png, png_infop info, int colour)
{
    return (colour & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS) != 0;
}

// A transparent picture is read as 8-bit R, G, B, A (palette, transparency chunk and grey
// all expanded), to be put over white: 24-bit, whatever the file's colour type.
void set_up_rgba(png_structp png, int depth, int colour, BMPIMAGE *bmp)
{
    if (depth == 16) png_set_strip_16(png);
    png_set_expand(png);
    if ((colour & PNG_COLOR_MASK_COLOR) == 0) png_set_gray_to_rgb(png);
    bmp->bpp = 24;
}

// One row of R, G, B, A over white into the record's row, in its byte order: each colour
// becomes (colour x alpha + 255 x (255 - alpha)) / 255, rounded.
void composite_row(const unsigned char *rgba, unsigned char *out, int32_t width, bool bgr)
{
    const int r = bgr ? 2 : 0, b = bgr ? 0 : 2;
    for (int32_t x = 0; x < width; ++x, rgba += 4, out += 3) {
        const unsigned a = rgba[3], white = 255 * (255 - a) + 127;
        out[r] = static_cast<unsigned char>((rgba[0] * a + white) / 255);
        out[1] = static_cast<unsigned char>((rgba[1] * a + white) / 255);
        out[b] = static_cast<unsigned char>((rgba[2] * a + white) / 255);
    }
}

// The header part of bmp_png_info, on an open file.
int read_png_header(FILE *file, const char *name, int *width, int *height, int *bits, FILE *msg)
{
    png_structp png;
    png_infop info, end;
    if (int r = start_read(file, name, &png, &info, &end, msg)) return r;
    if (setjmp(*png_set_longjmp_fn(png, std::longjmp, sizeof(std::jmp_buf))))
        return library_error(&png, &info, &end, msg);
    png_uint_32 w, h;
    int depth, colour;
    read_header(png, info, file, &w, &h, &depth, &colour);
    if (width) *width = static_cast<int>(w);
    if (height) *height = static_cast<int>(h);
    if (bits) *bits = has_transparency(png, info, colour) || (colour != PNG_COLOR_TYPE_GRAY && (colour & 1) == 0) ? 24 : 8;
    png_destroy_read_struct(&png, &info, &end);
    return BMP_PNG_OK;
}

// The picture's depth and palette in the record, and the transformations that bring the
// file's pixels into the record's layout: 8-bit grey (the ramp) and palette pictures, and
// 24-bit for the rest (B, G, R for WINDIB records). For pictures without transparency.
// Called after the caller's setjmp.
void set_up_transformations(png_structp png, png_infop info, int depth, int colour, BMPIMAGE *bmp)
{
    if (depth == 16) png_set_strip_16(png);
    if (colour == PNG_COLOR_TYPE_GRAY) {
        png_set_expand_gray_1_2_4_to_8(png);
        bmp->bpp = 8;
        bmp_set_grey_palette(bmp);
    } else if (colour == PNG_COLOR_TYPE_PALETTE) {
        bmp->bpp = 8;
        if (depth < 8) png_set_packing(png);
        if (png_get_valid(png, info, PNG_INFO_PLTE)) {
            png_colorp palette;
            int count;
            png_get_PLTE(png, info, &palette, &count);
            for (int i = 0; i < count && i < 256; ++i) {
                bmp->red[i] = palette[i].red;
                bmp->green[i] = palette[i].green;
                bmp->blue[i] = palette[i].blue;
            }
        }
    } else {
        bmp->bpp = 24;
        if (bmp->type == BMP_TYPE_WINDIB) png_set_bgr(png);
    }
}

// Points list[i] at the record's row for picture row i (top first), whatever its layout.
void point_rows(const BMPIMAGE *bmp, png_bytep *list)
{
    for (int y = 0; y < bmp->height; ++y) list[y] = bmp_row(bmp, y);
}

} // namespace

int bmp_read_png(BMPIMAGE *bmp, const char *name, FILE *msg)
{
    FileHandle file = bmp_open_input(name, msg, "Cannot open file %s for PNG input.\n");
    if (!file) return BMP_PNG_CANNOT_OPEN;
    return bmp_read_png_stream(bmp, file.get(), 0, msg);
}

int bmp_read_png_stream(BMPIMAGE *bmp, FILE *file, int source, FILE *msg)
{
    if (source != 0) {
        nprintf(msg, "PNG input from memory is not supported.\n");
        return BMP_PNG_NOT_PNG;
    }
    png_structp png;
    png_infop info, end;
    if (int r = start_read(file, nullptr, &png, &info, &end, msg)) return r;

    png_bytep *volatile rows = nullptr;
    unsigned char *volatile rgba = nullptr; // transparent pictures: R, G, B, A before the white
    if (setjmp(*png_set_longjmp_fn(png, std::longjmp, sizeof(std::jmp_buf)))) {
        png_bytep *held = rows;
        zyq_mem_free(&held, "bmp_read_png_stream");
        unsigned char *held_rgba = rgba;
        zyq_mem_free(&held_rgba, "bmp_read_png_stream");
        bmp_free(bmp);
        return library_error(&png, &info, &end, msg);
    }
    png_uint_32 w, h;
    int depth, colour;
    read_header(png, info, file, &w, &h, &depth, &colour);
    if (!bmp_size_allowed(w, h, "PNG picture", msg)) {
        png_destroy_read_struct(&png, &info, &end);
        return BMP_PNG_TOO_LARGE;
    }
    bmp->width = static_cast<int32_t>(w);
    bmp->height = static_cast<int32_t>(h);
    if (has_transparency(png, info, colour)) {
        // Transparent pixels have no colour of their own worth showing (a black icon's
        // background is often black): they are put over white, row by row, or for an
        // interlaced file once all its passes are in.
        set_up_rgba(png, depth, colour, bmp);
        const int passes = png_set_interlace_handling(png);
        png_read_update_info(png, info);
        const int64_t row_bytes = int64_t{bmp->width} * 4;
        const int64_t held_rows = passes > 1 ? bmp->height : 1;
        if (png_get_rowbytes(png, info) != static_cast<size_t>(row_bytes)) return library_error(&png, &info, &end, msg);
        if (!bmp_alloc(bmp)) {
            png_destroy_read_struct(&png, &info, &end);
            nprintf(msg, "Cannot allocate memory for %d x %d x %d bitmap.\n", bmp->width, bmp->height, bmp->bpp);
            return BMP_PNG_NO_MEMORY;
        }
        unsigned char *block = nullptr;
        if (row_bytes * held_rows > INT32_MAX || !zyq_mem_alloc(&block, static_cast<int32_t>(row_bytes * held_rows))) {
            bmp_free(bmp);
            png_destroy_read_struct(&png, &info, &end);
            nprintf(msg, "Cannot allocate memory (%lld rows) for bitmap.\n", static_cast<long long>(held_rows));
            return BMP_PNG_NO_ROW_MEMORY;
        }
        rgba = block;
        const bool bgr = bmp->type == BMP_TYPE_WINDIB;
        for (int pass = 0; pass < passes; ++pass)
            for (int32_t y = 0; y < bmp->height; ++y) {
                unsigned char *row = block + (passes > 1 ? int64_t{y} * row_bytes : 0);
                png_read_row(png, row, nullptr);
                if (pass == passes - 1) composite_row(row, bmp_row(bmp, y), bmp->width, bgr);
            }
        rgba = nullptr;
        zyq_mem_free(&block, "bmp_read_png_stream");
        png_destroy_read_struct(&png, &info, &end);
        return BMP_PNG_OK;
    }
    set_up_transformations(png, info, depth, colour, bmp);

    if (!bmp_alloc(bmp)) {
        png_destroy_read_struct(&png, &info, &end);
        nprintf(msg, "Cannot allocate memory for %d x %d x %d bitmap.\n", bmp->width, bmp->height, bmp->bpp);
        return BMP_PNG_NO_MEMORY;
    }
    png_bytep *list = nullptr;
    if (!zyq_mem_alloc(&list, static_cast<int32_t>(static_cast<size_t>(bmp->height) * sizeof(png_bytep)))) {
        bmp_free(bmp);
        png_destroy_read_struct(&png, &info, &end);
        nprintf(msg, "Cannot allocate memory (%d pointers) for bitmap.\n", bmp->height);
        return BMP_PNG_NO_ROW_MEMORY;
    }
    rows = list;
    point_rows(bmp, list);
    png_read_image(png, list);
    rows = nullptr;
    zyq_mem_free(&list, "bmp_read_png_stream");
    png_destroy_read_struct(&png, &info, &end);
    return BMP_PNG_OK;
}

int bmp_png_info(const char *name, int *width, int *height, int *bits, FILE *msg)
{
    FileHandle file = bmp_open_input(name, msg, "Cannot open file %s for PNG input.\n");
    if (!file) return BMP_PNG_CANNOT_OPEN;
    return read_png_header(file.get(), name, width, height, bits, msg);
}

#include "bmp/bmp_png.h"

#include <csetjmp>
#include <cstdint>
#include <memory>

#include <png.h>

#include "bmp/bmp_limits.h"
#include "console/console.h"
#include "mem/zyq_mem.h"

// libpng reports errors by a long jump back into the function that set the jump target.
// The functions that call setjmp below therefore hold only plain data (no objects with
// destructors), and the one variable changed after setjmp and read by the error branch is
// volatile.

namespace {

constexpr int kSignatureBytes = 8;

struct FileCloser {
    void operator()(FILE *f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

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
        return -3;
    }
    *info = png_create_info_struct(*png);
    if (*info == nullptr) {
        png_destroy_read_struct(png, nullptr, nullptr);
        nprintf(msg, "Cannot create PNG info structure.\n");
        return -4;
    }
    *end = png_create_info_struct(*png);
    if (*end == nullptr) {
        png_destroy_read_struct(png, info, nullptr);
        nprintf(msg, "Cannot create PNG end info structure.\n");
        return -5;
    }
    // libpng reads text, colour-profile and palette-suggestion chunks whole into zeroed memory
    // before it can tell that the file is far too short for them (a chunk too large only
    // warns): a 65-byte file whose text chunk claims 2 GB took that much. None of them changes
    // the pixels read here, so they are skipped unread.
    static constexpr png_byte unused_chunks[] = {'t', 'E', 'X', 't', '\0', 'z', 'T', 'X', 't', '\0', 'i', 'T', 'X', 't', '\0',
                                                 'i', 'C', 'C', 'P', '\0', 's', 'P', 'L', 'T', '\0', 'e', 'X', 'I', 'f', '\0'};
    png_set_keep_unknown_chunks(*png, PNG_HANDLE_CHUNK_NEVER, unused_chunks, 6);
    return 0;
}

void set_grey_palette(BMPIMAGE *bmp)
{
    for (int i = 0; i < 256; ++i) bmp->red[i] = bmp->green[i] = bmp->blue[i] = i;
}

// Checks the signature and makes the read structures; `name`, when given, is named in the
// message for a file that is not PNG.
int start_read(FILE *file, const char *name, png_structp *png, png_infop *info, png_infop *end, FILE *msg)
{
    if (!read_signature(file)) {
        if (name) nprintf(msg, "File %s doesn't appear to be PNG.\n", name);
        else nprintf(msg, "%s", "File doesn't appear to be PNG.\n");
        return -2;
    }
    return create_structs(png, info, end, msg);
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

// The header part of bmp_png_info, on an open file.
int read_png_header(FILE *file, const char *name, int *width, int *height, int *bits, FILE *msg)
{
    png_structp png;
    png_infop info, end;
    if (int r = start_read(file, name, &png, &info, &end, msg)) return r;
    if (setjmp(*png_set_longjmp_fn(png, std::longjmp, sizeof(std::jmp_buf)))) {
        png_destroy_read_struct(&png, &info, &end);
        nprintf(msg, "PNG Read Error!\n");
        return -6;
    }
    png_uint_32 w, h;
    int depth, colour;
    read_header(png, info, file, &w, &h, &depth, &colour);
    if (width) *width = static_cast<int>(w);
    if (height) *height = static_cast<int>(h);
    if (bits) *bits = (colour == PNG_COLOR_TYPE_GRAY || (colour & 1) != 0) ? 8 : 24;
    png_destroy_read_struct(&png, &info, &end);
    return 0;
}

} // namespace

int bmp_read_png(BMPIMAGE *bmp, const char *name, FILE *msg)
{
    FilePtr file(std::fopen(name, "rb"));
    if (!file) {
        nprintf(msg, "Cannot open file %s for PNG input.\n", name);
        return -1;
    }
    return bmp_read_png_stream(bmp, file.get(), 0, msg);
}

int bmp_read_png_stream(BMPIMAGE *bmp, FILE *file, int source, FILE *msg)
{
    if (source != 0) {
        nprintf(msg, "PNG input from memory is not supported.\n");
        return -2;
    }
    png_structp png;
    png_infop info, end;
    if (int r = start_read(file, nullptr, &png, &info, &end, msg)) return r;

    png_bytep *volatile rows = nullptr;
    if (setjmp(*png_set_longjmp_fn(png, std::longjmp, sizeof(std::jmp_buf)))) {
        png_bytep *held = rows;
        zyq_mem_free(&held, "bmp_read_png_stream");
        bmp_free(bmp);
        png_destroy_read_struct(&png, &info, &end);
        nprintf(msg, "PNG Read Error!\n");
        return -6;
    }
    png_uint_32 w, h;
    int depth, colour;
    read_header(png, info, file, &w, &h, &depth, &colour);
    if (!bmp_size_allowed(w, h, "PNG picture", msg)) {
        png_destroy_read_struct(&png, &info, &end);
        return -7;
    }
    bmp->width = static_cast<int32_t>(w);
    bmp->height = static_cast<int32_t>(h);

    if (depth == 16) png_set_strip_16(png);
    if (colour == PNG_COLOR_TYPE_GRAY) {
        png_set_expand_gray_1_2_4_to_8(png);
        bmp->bpp = 8;
        set_grey_palette(bmp);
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
        // RGB, RGB with alpha, and grey with alpha, whose grey is spread over three bytes.
        bmp->bpp = 24;
        if (colour == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
        if (bmp->type == BMP_TYPE_WINDIB) png_set_bgr(png);
    }
    if (colour & PNG_COLOR_MASK_ALPHA) png_set_strip_alpha(png);

    if (!bmp_alloc(bmp)) {
        png_destroy_read_struct(&png, &info, &end);
        nprintf(msg, "Cannot allocate memory for %d x %d x %d bitmap.\n", bmp->width, bmp->height, bmp->bpp);
        return -7;
    }
    png_bytep *list = nullptr;
    if (!zyq_mem_alloc(&list, static_cast<int32_t>(bmp->height * sizeof(png_bytep)))) {
        bmp_free(bmp);
        png_destroy_read_struct(&png, &info, &end);
        nprintf(msg, "Cannot allocate memory (%d pointers) for bitmap.\n", bmp->height);
        return -8;
    }
    rows = list;
    const int pixel_bytes = bmp->bpp / 8;
    const int64_t padded = (static_cast<int64_t>(bmp->width) * pixel_bytes + 3) & ~int64_t{3};
    const int64_t packed = static_cast<int64_t>(bmp->width) * pixel_bytes;
    for (int64_t i = 0; i < bmp->height; ++i) {
        list[i] = bmp->type == BMP_TYPE_WINDIB ? bmp->data + (bmp->height - 1 - i) * padded : bmp->data + i * packed;
    }
    png_read_image(png, list);
    rows = nullptr;
    zyq_mem_free(&list, "bmp_read_png_stream");
    png_destroy_read_struct(&png, &info, &end);
    return 0;
}

int bmp_png_info(const char *name, int *width, int *height, int *bits, FILE *msg)
{
    FilePtr file(std::fopen(name, "rb"));
    if (!file) {
        nprintf(msg, "Cannot open file %s for PNG input.\n", name);
        return -1;
    }
    return read_png_header(file.get(), name, width, height, bits, msg);
}

#include "bmp/bmp_jasper.h"

#include <cstdint>
#include <memory>

#include "bmp/bmp_rows.h"
#include "bmp/component_image.h"
#include "console/console.h"
#include "bmp/bmp_input.h"

namespace {

struct MatrixReleaser {
    void operator()(CIMG_MATRIX *matrix) const { cimg_matrix_destroy(matrix); }
};

// A sample of `prec` bits brought to a byte by shifting (not scaling); the sign is not
// looked at and the low 8 bits are kept.
unsigned char to_byte(int32_t sample, int prec)
{
    auto v = static_cast<uint32_t>(sample);
    if (prec < 8) v <<= 8 - prec;
    else v >>= prec - 8;
    return static_cast<unsigned char>(v & 0xFF);
}

// Sizes the record by the first component: 8-bit grey for one component, 24-bit colour for
// more. 0, or BMP_JASPER_NO_MEMORY with the message written.
int set_up_record(BMPIMAGE *bmp, const CIMG_COMPONENT &first, int components, const char *name, FILE *msg)
{
    bmp_set_picture(bmp, first.width, first.height, components == 1);
    if (!bmp_alloc(bmp)) {
        nprintf(msg, "Not enough mem for %d x %d x %d Jasper image from file %s.\n", bmp->width, bmp->height, bmp->bpp,
                name);
        return BMP_JASPER_NO_MEMORY;
    }
    return BMP_JASPER_OK;
}

// Component c's samples into the record: byte c of an R, G, B pixel, or byte 2 - c of a
// B, G, R one (the only byte of an 8-bit pixel).
void copy_component(BMPIMAGE *bmp, const CIMG_MATRIX *matrix, int c, int prec)
{
    const int pixel_bytes = bmp_pixel_bytes(bmp);
    const int offset = bmp->bpp == 8 ? 0 : (bmp_is_bgr(bmp) ? 2 - c : c);
    for (int32_t y = 0; y < bmp->height; ++y) {
        unsigned char *out = bmp_row(bmp, y) + offset;
        for (int32_t x = 0; x < bmp->width; ++x)
            out[int64_t{x} * pixel_bytes] = to_byte(cimg_matrix_get(matrix, y, x), prec);
    }
}

// The file opened and its format identified: the format (0 or more), or
// BMP_JASPER_CANNOT_OPEN or BMP_JASPER_UNKNOWN_FORMAT with the message written.
int open_identified(const char *name, FILE *msg, FileHandle *file)
{
    *file = bmp_open_input(name, msg, "Could not open file %s for input.\n");
    if (!*file) return BMP_JASPER_CANNOT_OPEN;
    const int format = cimg_getfmt(file->get());
    if (format < 0) {
        nprintf(msg, "Format of file %s unknown by Jasper library.\n", name);
        return BMP_JASPER_UNKNOWN_FORMAT;
    }
    return format;
}

} // namespace

namespace {

int read_components(BMPIMAGE *bmp, const char *name, FILE *msg, int eighths)
{
    FileHandle file;
    const int format = open_identified(name, msg, &file);
    if (format < 0) return format;
    if (bmp == nullptr) return format;

    CimgImagePtr image(eighths >= 8 ? cimg_decode(file.get(), format) : cimg_decode_reduced(file.get(), format, eighths));
    if (!image) {
        nprintf(msg, "Could not read file %s with Jasper library.\n", name);
        return BMP_JASPER_CANNOT_DECODE;
    }
    const int n = image->numcmpts;
    if (n == 2 || n <= 0) {
        nprintf(msg, "File %s has %d image components--can't process.\n", name, n);
        return BMP_JASPER_COMPONENT_COUNT;
    }
    const int used = n < 3 ? n : 3;
    for (int c = 0; c < used; ++c) {
        const CIMG_COMPONENT &cmpt = image->cmpts[c];
        if (c == 0) {
            if (int r = set_up_record(bmp, cmpt, n, name, msg)) return r;
        } else if (cmpt.width != bmp->width || cmpt.height != bmp->height) {
            nprintf(msg, "File %s has different-sized image components.\n", name);
            return BMP_JASPER_COMPONENT_SIZES;
        }
        const int prec = cmpt.prec;
        CIMG_MATRIX matrix;
        if (!cimg_matrix_create(&matrix, bmp->height, bmp->width)) {
            nprintf(msg, "Not enough mem for %d x %d x %d Jasper image from file %s.\n", bmp->width, bmp->height, prec,
                    name);
            return BMP_JASPER_NO_SAMPLE_MEMORY;
        }
        std::unique_ptr<CIMG_MATRIX, MatrixReleaser> held(&matrix);
        if (int e = cimg_readcmpt(image.get(), c, 0, 0, bmp->width, bmp->height, &matrix)) {
            nprintf(msg, "Error %d reading %d x %d x %d Jasper image from file %s.\n", e, bmp->width, bmp->height, prec,
                    name);
            return BMP_JASPER_CANNOT_READ_COMPONENT;
        }
        copy_component(bmp, &matrix, c, prec);
    }
    return BMP_JASPER_OK;
}

} // namespace

int bmp_jasper_read(BMPIMAGE *bmp, const char *name, FILE *msg) { return read_components(bmp, name, msg, 8); }

int bmp_jasper_read_scaled(BMPIMAGE *bmp, const char *name, int eighths)
{
    return read_components(bmp, name, nullptr, eighths < 1 || eighths > 8 ? 8 : eighths);
}

int bmp_jasper_info(const char *name, int *width, int *height, int *bits, FILE *msg)
{
    FileHandle file;
    const int format = open_identified(name, msg, &file);
    if (format < 0) return format;
    CIMG_INFO info;
    if (!cimg_info(file.get(), format, &info)) {
        nprintf(msg, "Could not read file %s with Jasper library.\n", name);
        return BMP_JASPER_CANNOT_DECODE;
    }
    // The same refusals as the decoder's, so that a size is given only for a picture it reads.
    const int n = info.numcmpts;
    if (n == 2 || n <= 0) {
        nprintf(msg, "File %s has %d image components--can't process.\n", name, n);
        return BMP_JASPER_COMPONENT_COUNT;
    }
    if (!info.same_size) {
        nprintf(msg, "File %s has different-sized image components.\n", name);
        return BMP_JASPER_COMPONENT_SIZES;
    }
    if (width) *width = info.width;
    if (height) *height = info.height;
    if (bits) *bits = n == 1 ? 8 : 24;
    return BMP_JASPER_OK;
}

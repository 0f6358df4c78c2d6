#include "bmp/bmp_jasper.h"

#include <cstdint>
#include <memory>

#include "bmp/component_image.h"
#include "console/console.h"

namespace {

struct FileCloser {
    void operator()(FILE *f) const { std::fclose(f); }
};
struct ImageDeleter {
    void operator()(CIMG_IMAGE *image) const { cimg_destroy(image); }
};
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

} // namespace

int bmp_jasper_read(BMPIMAGE *bmp, const char *name, FILE *msg)
{
    std::unique_ptr<FILE, FileCloser> file(std::fopen(name, "rb"));
    if (!file) {
        nprintf(msg, "Could not open file %s for input.\n", name);
        return -2;
    }
    const int format = cimg_getfmt(file.get());
    if (format < 0) {
        nprintf(msg, "Format of file %s unknown by Jasper library.\n", name);
        return -3;
    }
    if (bmp == nullptr) return format;

    std::unique_ptr<CIMG_IMAGE, ImageDeleter> image(cimg_decode(file.get(), format));
    if (!image) {
        nprintf(msg, "Could not read file %s with Jasper library.\n", name);
        return -4;
    }
    const int n = image->numcmpts;
    if (n == 2 || n <= 0) {
        nprintf(msg, "File %s has %d image components--can't process.\n", name, n);
        return -5;
    }
    const int used = n < 3 ? n : 3;
    for (int c = 0; c < used; ++c) {
        const CIMG_COMPONENT &cmpt = image->cmpts[c];
        if (c == 0) {
            bmp->width = cmpt.width;
            bmp->height = cmpt.height;
            if (n == 1) {
                bmp->bpp = 8;
                for (int i = 0; i < 256; ++i) bmp->red[i] = bmp->green[i] = bmp->blue[i] = i;
            } else {
                bmp->bpp = 24;
            }
            if (!bmp_alloc(bmp)) {
                nprintf(msg, "Not enough mem for %d x %d x %d Jasper image from file %s.\n", bmp->width, bmp->height,
                        bmp->bpp, name);
                return -6;
            }
        } else if (cmpt.width != bmp->width || cmpt.height != bmp->height) {
            nprintf(msg, "File %s has different-sized image components.\n", name);
            return -7;
        }
        const int prec = cmpt.prec;
        CIMG_MATRIX matrix;
        if (!cimg_matrix_create(&matrix, bmp->height, bmp->width)) {
            nprintf(msg, "Not enough mem for %d x %d x %d Jasper image from file %s.\n", bmp->width, bmp->height, prec,
                    name);
            return -8;
        }
        std::unique_ptr<CIMG_MATRIX, MatrixReleaser> held(&matrix);
        if (int e = cimg_readcmpt(image.get(), c, 0, 0, bmp->width, bmp->height, &matrix)) {
            nprintf(msg, "Error %d reading %d x %d x %d Jasper image from file %s.\n", e, bmp->width, bmp->height, prec,
                    name);
            return -9;
        }

        // Component c is byte c of an R, G, B pixel, or byte 2 - c of a B, G, R one.
        const int pixel_bytes = bmp->bpp / 8;
        const int offset = bmp->bpp == 8 ? 0 : (bmp->type == BMP_TYPE_WINDIB ? 2 - c : c);
        const int64_t stride = bmp_bytewidth(bmp);
        for (int32_t y = 0; y < bmp->height; ++y) {
            const int64_t row = bmp->type == BMP_TYPE_WINDIB ? bmp->height - 1 - y : y;
            unsigned char *out = bmp->data + row * stride + offset;
            for (int32_t x = 0; x < bmp->width; ++x) out[int64_t{x} * pixel_bytes] = to_byte(cimg_matrix_get(&matrix, y, x), prec);
        }
    }
    return 0;
}

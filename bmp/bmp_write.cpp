#include "bmp/bmp_write.h"

#include <algorithm>
#include <csetjmp>
#include <cstring>

#include <jpeglib.h>
#include <png.h>

#include "bmp/bmp_jpeg_error.h"
#include "bmp/bmp_rows.h"
#include "mem/zyq_mem.h"

// The functions that call setjmp hold only plain data in their frames, and the one block they
// free on the error path is reached through a volatile pointer.

namespace {

// Picture row y as R, G, B: the record's own row when it is stored that way, else converted
// into `buf` (width x 3 bytes).
const unsigned char *rgb_row(const BMPIMAGE *bmp, int y, unsigned char *buf)
{
    // The result may point into the record itself, so callers must only read it; a converted row
    // lasts until buf is next filled.
    const unsigned char *src = bmp_row(bmp, y);
    if (bmp->bpp == 24 && !bmp_is_bgr(bmp)) return src;
    for (int x = 0; x < bmp->width; ++x) bmp_put_rgb(buf + 3 * x, bmp_rgb_at(bmp, src, x), false);
    return buf;
}

void png_write_to_stream(png_structp png, png_bytep data, png_size_t length)
{
    FILE *f = static_cast<FILE *>(png_get_io_ptr(png));
    // png_error does not return: it jumps to the setjmp in bmp_write_png_stream, so a short write
    // ends the encoding.
    if (std::fwrite(data, 1, length, f) != length) png_error(png, "write failed");
}

void png_flush_stream(png_structp png) { std::fflush(static_cast<FILE *>(png_get_io_ptr(png))); }

} // namespace

int bmp_write_jpeg_stream(const BMPIMAGE *bmp, FILE *stream, int quality)
{
    if (!bmp_has_picture(bmp)) return BMP_WRITE_NO_PIXELS;
    unsigned char *buf = nullptr;
    if (!zyq_mem_alloc(&buf, static_cast<int32_t>(int64_t(bmp->width) * 3))) return BMP_WRITE_NO_MEMORY;
    unsigned char *volatile held = buf;

    // Zeroed so that jpeg_destroy_compress on the error path finds null pointers if creation
    // itself fails.
    jpeg_compress_struct cinfo{};
    JpegError err;
    cinfo.err = jpeg_error_setup(&err);
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        free_held_block(&held, "bmp_write_jpeg_stream");
        return BMP_WRITE_LIBRARY_ERROR;
    }
    jpeg_CreateCompress(&cinfo, JPEG_LIB_VERSION, sizeof cinfo);
    jpeg_stdio_dest(&cinfo, stream);
    cinfo.image_width = static_cast<JDIMENSION>(bmp->width);
    cinfo.image_height = static_cast<JDIMENSION>(bmp->height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // Needs in_color_space already set, and resets the quality, so jpeg_set_quality has to follow
    // it.
    jpeg_set_defaults(&cinfo);
    // A quality of 0 becomes 1 and 150 becomes 100; TRUE keeps the quantisation tables within
    // baseline's 8-bit range.
    jpeg_set_quality(&cinfo, std::clamp(quality, 1, 100), TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(rgb_row(bmp, static_cast<int>(cinfo.next_scanline), buf));
        // Advances next_scanline, which is what ends the loop.
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    zyq_mem_free(&buf, "bmp_write_jpeg_stream");
    return std::ferror(stream) ? BMP_WRITE_LIBRARY_ERROR : BMP_WRITE_OK;
}

int bmp_write_png_stream(const BMPIMAGE *bmp, FILE *stream, std::string_view icc)
{
    if (!bmp_has_picture(bmp)) return BMP_WRITE_NO_PIXELS;
    unsigned char *buf = nullptr;
    if (!zyq_mem_alloc(&buf, static_cast<int32_t>(int64_t(bmp->width) * 3))) return BMP_WRITE_NO_MEMORY;
    unsigned char *volatile held = buf;

    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        zyq_mem_free(&buf, "bmp_write_png_stream");
        return BMP_WRITE_NO_MEMORY;
    }
    if (setjmp(*png_set_longjmp_fn(png, std::longjmp, sizeof(std::jmp_buf)))) {
        png_destroy_write_struct(&png, &info);
        free_held_block(&held, "bmp_write_png_stream");
        return BMP_WRITE_LIBRARY_ERROR;
    }
    png_set_write_fn(png, stream, png_write_to_stream, png_flush_stream);
    png_set_IHDR(png, info, static_cast<png_uint_32>(bmp->width), static_cast<png_uint_32>(bmp->height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Photos compress little better at the highest levels; a middle level is several times faster.
    png_set_compression_level(png, 6);
    // The profile's colour space (bytes 16 to 19 of its header) must be the PNG's own; libpng's
    // checks of the rest only warn (quietly), leaving a profile it doubts out.
    if (icc.size() >= 132 && icc.substr(16, 4) == "RGB ") {
        png_set_benign_errors(png, 1);
        png_set_error_fn(png, nullptr, nullptr, [](png_structp, png_const_charp) {});
        png_set_iCCP(png, info, "ICC profile", PNG_COMPRESSION_TYPE_BASE, reinterpret_cast<png_const_bytep>(icc.data()),
                     static_cast<png_uint_32>(icc.size()));
    }
    png_write_info(png, info);
    for (int y = 0; y < bmp->height; ++y) png_write_row(png, const_cast<png_bytep>(rgb_row(bmp, y, buf)));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    zyq_mem_free(&buf, "bmp_write_png_stream");
    return std::fflush(stream) != 0 || std::ferror(stream) ? BMP_WRITE_LIBRARY_ERROR : BMP_WRITE_OK;
}

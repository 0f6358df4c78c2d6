#include "bmp/bmp_jpeg.h"

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <cstddef>
#include <cstdint>


#include <jpeglib.h>
#include <lcms2.h>
#include <string>
#include <string_view>
#include <jerror.h>

#include "bytes/icc_chunks.h"
#include "bmp/bmp_input.h"
#include "bmp/bmp_jpeg_error.h"
#include "bmp/bmp_limits.h"
#include "bmp/bmp_rows.h"
#include "console/console.h"
#include "platform/holders.h"
#include "mem/zyq_mem.h"

// The decoding functions below keep the code between setjmp and the library calls plain:
// no object with a destructor lives in a frame that the error jump leaves, and a local
// changed after setjmp that the error path reads is volatile.

namespace {

// The source of a whole decoding: the library's stdio source reads 4 KiB at a time, and its
// Huffman decoder takes its fast path only while 512 bytes or more are buffered, so an eighth
// of each buffer went the slow way. 64 KiB at a time (from the library's own memory, freed with
// the decompressor) makes that a hundredth: a 24-megapixel baseline photo decodes some 5 % sooner.
// At the end of the file the library's fake end marker, with the warning the stdio source gives.
constexpr size_t kDecodeBuffer = 64 * 1024;

struct DecodeSource {
    jpeg_source_mgr pub; // first member: the library's source pointer is also one to this
    FILE *file;
    JOCTET *buffer;
    bool at_start;
};

void decode_source_init(j_decompress_ptr cinfo) { reinterpret_cast<DecodeSource *>(cinfo->src)->at_start = true; }

boolean decode_source_fill(j_decompress_ptr cinfo)
{
    auto *src = reinterpret_cast<DecodeSource *>(cinfo->src);
    size_t n = std::fread(src->buffer, 1, kDecodeBuffer, src->file);
    if (n == 0) {
        if (src->at_start) ERREXIT(cinfo, JERR_INPUT_EMPTY);
        WARNMS(cinfo, JWRN_JPEG_EOF);
        src->buffer[0] = 0xFF;
        src->buffer[1] = JPEG_EOI;
        n = 2;
    }
    src->pub.next_input_byte = src->buffer;
    src->pub.bytes_in_buffer = n;
    src->at_start = false;
    return TRUE;
}

void decode_source_skip(j_decompress_ptr cinfo, long bytes)
{
    if (bytes <= 0) return;
    jpeg_source_mgr *src = cinfo->src;
    auto left = static_cast<size_t>(bytes);
    while (left > src->bytes_in_buffer) {
        left -= src->bytes_in_buffer;
        (void)(*src->fill_input_buffer)(cinfo);
    }
    src->next_input_byte += left;
    src->bytes_in_buffer -= left;
}

void decode_source_term(j_decompress_ptr) {}

void decode_source(jpeg_decompress_struct *cinfo, FILE *stream)
{
    auto *src = static_cast<DecodeSource *>(
        (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, sizeof(DecodeSource)));
    src->buffer = static_cast<JOCTET *>(
        (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, kDecodeBuffer));
    src->file = stream;
    src->at_start = true;
    src->pub.init_source = decode_source_init;
    src->pub.fill_input_buffer = decode_source_fill;
    src->pub.skip_input_data = decode_source_skip;
    src->pub.resync_to_restart = jpeg_resync_to_restart;
    src->pub.term_source = decode_source_term;
    src->pub.bytes_in_buffer = 0;
    src->pub.next_input_byte = nullptr;
    cinfo->src = &src->pub;
}

// Makes the decompressor for `stream`, reads the file's header and computes the output size
// at `eighths` / 8 of the full size (without starting the decompression). Called after the
// caller's setjmp. `decoding`: the pixels will be decoded (read through DecodeSource); else
// only the header is wanted, read 4 KiB at a time. With `keep_profile` the APP2 segments are
// kept, for a CMYK picture's profile.
void read_header(jpeg_decompress_struct *cinfo, FILE *stream, int eighths = 8, bool decoding = false,
                 bool keep_profile = false)
{
    jpeg_CreateDecompress(cinfo, JPEG_LIB_VERSION, sizeof *cinfo);
    if (decoding) decode_source(cinfo, stream);
    else jpeg_stdio_src(cinfo, stream);
    if (keep_profile) jpeg_save_markers(cinfo, JPEG_APP0 + 2, 0xFFFF);
    jpeg_read_header(cinfo, TRUE);
    cinfo->scale_num = static_cast<unsigned>(eighths);
    cinfo->scale_denom = 8;
    jpeg_calc_output_dimensions(cinfo);
}

// One row of four-component output to three bytes a pixel. CMYK in JPEG files is stored
// inverted, as Adobe writes it (255 meaning no ink), so red = C x K / 255, rounded; djpeg
// converts the same way.
void cmyk_to_rgb(const unsigned char *cmyk, unsigned char *out, int width, bool bgr)
{
    const int r = bgr ? 2 : 0, b = bgr ? 0 : 2;
    for (int x = 0; x < width; ++x, cmyk += 4, out += 3) {
        const int k = cmyk[3];
        out[r] = static_cast<unsigned char>((cmyk[0] * k + 127) / 255);
        out[1] = static_cast<unsigned char>((cmyk[1] * k + 127) / 255);
        out[b] = static_cast<unsigned char>((cmyk[2] * k + 127) / 255);
    }
}

// A CMYK picture's own profile applied while it decodes: a transform to sRGB (perceptual, as
// colour/ converts) in its own Little CMS context. Held through the error jump by plain
// pointers (see above), freed by cmyk_free.
struct CmykProfile {
    cmsContext context = nullptr;
    cmsHTRANSFORM transform = nullptr;
};

void quiet_cms(cmsContext, cmsUInt32Number, const char *) {}

void cmyk_free(CmykProfile *p)
{
    if (p == nullptr) return;
    if (p->transform) cmsDeleteTransform(p->transform);
    if (p->context) cmsDeleteContext(p->context);
    delete p;
}

// The transform for the CMYK picture whose header (with its APP2 segments) has been read;
// null when it holds no profile, or none Little CMS can use as a CMYK one (*unusable then
// says so). Stored Adobe's way (255 meaning no ink) when the Adobe segment says so.
CmykProfile *cmyk_profile(const jpeg_decompress_struct &cinfo, bool bgr, bool *unusable)
{
    *unusable = false;
    IccChunks chunks;
    bool seen = false;
    for (jpeg_saved_marker_ptr m = cinfo.marker_list; m; m = m->next) {
        if (m->marker != JPEG_APP0 + 2) continue;
        const std::string_view body(reinterpret_cast<const char *>(m->data), m->data_length);
        if (body.substr(0, ICC_CHUNK_HEAD.size()) != ICC_CHUNK_HEAD) continue;
        seen = true;
        if (m->data_length != m->original_length) chunks.set_broken();
        else chunks.add(body);
    }
    if (!seen) return nullptr;
    const std::string icc = chunks.join();
    auto *p = new CmykProfile;
    p->context = cmsCreateContext(nullptr, nullptr);
    if (p->context && !icc.empty()) {
        cmsSetLogErrorHandlerTHR(p->context, quiet_cms);
        cmsHPROFILE from = cmsOpenProfileFromMemTHR(p->context, icc.data(), static_cast<cmsUInt32Number>(icc.size()));
        cmsHPROFILE to = cmsCreate_sRGBProfileTHR(p->context);
        if (from && to && static_cast<uint32_t>(cmsGetColorSpace(from)) == cmsSigCmykData) {
            const cmsUInt32Number in = cinfo.saw_Adobe_marker ? TYPE_CMYK_8_REV : TYPE_CMYK_8;
            p->transform = cmsCreateTransformTHR(p->context, from, in, to, bgr ? TYPE_BGR_8 : TYPE_RGB_8,
                                                 INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE);
        }
        if (from) cmsCloseProfile(from);
        if (to) cmsCloseProfile(to);
    }
    if (p->transform == nullptr) {
        cmyk_free(p);
        *unusable = true;
        return nullptr;
    }
    return p;
}

// Whether the picture whose header has been read may be decoded: within the pixel limit, and,
// when Huffman-coded, in a file that can hold one bit for each 8 x 8 block of every component
// (every complete scan codes each block of its components in at least one bit). `report`
// prints the reason for a refusal on standard error.
bool picture_allowed(const jpeg_decompress_struct &cinfo, int64_t file_bytes, bool report)
{
    if (!bmp_size_allowed(cinfo.image_width, cinfo.image_height, "JPEG picture", report ? console_errors() : nullptr))
        return false;
    if (cinfo.arith_code) return true; // arithmetic coding can take far less than a bit a block
    int64_t blocks = 0;
    for (int c = 0; c < cinfo.num_components; ++c)
        blocks += int64_t{cinfo.comp_info[c].width_in_blocks} * cinfo.comp_info[c].height_in_blocks;
    if (bmp_blocks_fit_file(blocks, file_bytes)) return true;
    if (report)
        std::fprintf(console_errors(), "JPEG file claims %u x %u pixels (%lld blocks) in %lld bytes: damaged.\n",
                     cinfo.image_width, cinfo.image_height, static_cast<long long>(blocks),
                     static_cast<long long>(file_bytes));
    return false;
}

} // namespace

void bmp_jpeg_output_message(jpeg_common_struct *cinfo)
{
    char text[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, text);
    std::fprintf(console_errors(), "%s\n", text);
}

void my_error_exit(jpeg_common_struct *cinfo)
{
    (*cinfo->err->output_message)(cinfo);
    std::longjmp(reinterpret_cast<JpegError *>(cinfo->err)->jump, 1);
}

namespace {

// The library's message hook for a quiet decoding: says nothing (the warnings are counted).
void no_message(jpeg_common_struct *) {}

int read_jpeg_stream(BMPIMAGE *bmp, FILE *stream, int eighths_asked, bool quiet);

} // namespace

int bmp_read_jpeg_stream(BMPIMAGE *bmp, FILE *stream) { return read_jpeg_stream(bmp, stream, 8, false); }

int bmp_read_jpeg_stream_scaled(BMPIMAGE *bmp, FILE *stream, int eighths_asked)
{
    return read_jpeg_stream(bmp, stream, eighths_asked, false);
}

int bmp_read_jpeg_stream_quiet(BMPIMAGE *bmp, FILE *stream, int eighths)
{
    return read_jpeg_stream(bmp, stream, eighths, true);
}

namespace {

// Checks the components and the size the header gives and sizes the record for the output.
// 0, or the result to give (the library's object is still to be destroyed).
int size_record(BMPIMAGE *bmp, const jpeg_decompress_struct &cinfo, int64_t file_bytes, bool quiet)
{
    const int components = cinfo.output_components;
    if (components != 1 && components != 3 && components != 4) {
        if (!quiet)
            std::fprintf(console_errors(), "JPEG file has %d colour components: only 1, 3 and 4 can be decoded.\n", components);
        return BMP_JPEG_LIBRARY_ERROR;
    }
    bmp_set_picture(bmp, static_cast<int32_t>(cinfo.output_width), static_cast<int32_t>(cinfo.output_height),
                    components == 1);
    // A size no record can hold is no memory (below); one beyond the limits is refused here.
    if (bmp_needed_size(bmp->width, bmp->height, bmp->bpp) >= 0 && !picture_allowed(cinfo, file_bytes, !quiet))
        return BMP_JPEG_TOO_LARGE;
    if (!bmp_alloc(bmp)) return BMP_JPEG_NO_MEMORY;
    return BMP_JPEG_OK;
}

// The decompressed rows into the record, in its layout: four-component rows through
// `cmyk_row` (4 x width bytes) and converted to RGB (by the picture's profile when `cmyk` holds
// one), three-component ones turned to B, G, R for a bottom-up record. Stops early when the
// library gives no row.
void read_rows(jpeg_decompress_struct *cinfo, BMPIMAGE *bmp, unsigned char *cmyk_row, const CmykProfile *cmyk)
{
    const int components = cinfo->output_components;
    const bool windib = bmp->type == BMP_TYPE_WINDIB;
    while (cinfo->output_scanline < cinfo->output_height) {
        unsigned char *row = bmp_row(bmp, static_cast<int>(cinfo->output_scanline));
        JSAMPROW target = components == 4 ? cmyk_row : row;
        if (jpeg_read_scanlines(cinfo, &target, 1) != 1) break;
        if (components == 4 && cmyk)
            cmsDoTransform(cmyk->transform, cmyk_row, row, static_cast<cmsUInt32Number>(bmp->width));
        else if (components == 4)
            cmyk_to_rgb(cmyk_row, row, bmp->width, windib);
        else if (components == 3 && windib && cinfo->out_color_space != JCS_EXT_BGR)
            bmp_swap_red_blue(row, bmp->width); // while the row is still in the cache
    }
}

int read_jpeg_stream(BMPIMAGE *bmp, FILE *stream, int eighths_asked, bool quiet)
{
    const volatile int eighths = eighths_asked < 1 || eighths_asked > 8 ? 8 : eighths_asked;
    jpeg_decompress_struct cinfo{};
    JpegError err;
    // Four-component output is decoded a row at a time here and converted into the record.
    unsigned char *volatile cmyk_row = nullptr;
    CmykProfile *volatile cmyk = nullptr;
    cinfo.err = jpeg_error_setup(&err);
    if (quiet) cinfo.err->output_message = no_message;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        free_held_block(&cmyk_row, "bmp_read_jpeg_stream");
        cmyk_free(cmyk);
        return BMP_JPEG_LIBRARY_ERROR;
    }
    // The output size is known before the library starts. The record is sized first: for a
    // progressive file, starting reads the whole file into a coefficient image as large as
    // the picture, so a tiny file claiming 60000 x 60000 pixels would take gigabytes before
    // the picture could be refused.
    const int64_t file_bytes = bmp_bytes_left(stream);
    read_header(&cinfo, stream, eighths, true, true);

    if (const int r = size_record(bmp, cinfo, file_bytes, quiet)) {
        jpeg_destroy_decompress(&cinfo);
        return r;
    }
    // A bottom-up record's B, G, R order from the library's own colour conversion.
    if (cinfo.out_color_space == JCS_RGB && bmp->type == BMP_TYPE_WINDIB) cinfo.out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(&cinfo);
    if (cinfo.output_components == 4) {
        unsigned char *row = nullptr;
        if (!zyq_mem_alloc(&row, 4 * bmp->width)) {
            jpeg_destroy_decompress(&cinfo);
            return BMP_JPEG_NO_MEMORY;
        }
        cmyk_row = row;
    }
    bool unusable = false;
    if (cinfo.output_components == 4) cmyk = cmyk_profile(cinfo, bmp->type == BMP_TYPE_WINDIB, &unusable);
    if (unusable && !quiet)
        std::fprintf(console_errors(), "Warning: the picture's CMYK colour profile can't be used: its colours are "
                                       "converted without it.\n");
    read_rows(&cinfo, bmp, cmyk_row, cmyk);
    jpeg_finish_decompress(&cinfo);
    const long warnings = cinfo.err->num_warnings;
    jpeg_destroy_decompress(&cinfo);
    free_held_block(&cmyk_row, "bmp_read_jpeg_stream");
    cmyk_free(cmyk);
    // A quiet decoding counts a warning of its own as a failure too: the ordinary one says it.
    return quiet && (warnings != 0 || unusable) ? BMP_JPEG_LIBRARY_ERROR : BMP_JPEG_OK;
}

// The library's progress hook with the flag that stops a decoding: checked as the library
// works through the file, so that even the reading of a progressive file's scans stops soon.
struct CancelProgress {
    jpeg_progress_mgr pub; // first member: the library's progress pointer is also one to this
    const std::atomic<bool> *cancel = nullptr;
    JpegError *err = nullptr;
};

void check_cancel(jpeg_common_struct *cinfo)
{
    auto *p = reinterpret_cast<CancelProgress *>(cinfo->progress);
    if (p->cancel->load(std::memory_order_relaxed)) std::longjmp(p->err->jump, 1);
}

int read_jpeg_part(BMPIMAGE *bmp, FILE *stream, int eighths_asked, BmpPart *part, const std::atomic<bool> *cancel)
{
    const volatile int eighths = eighths_asked < 1 || eighths_asked > 8 ? 8 : eighths_asked;
    jpeg_decompress_struct cinfo{};
    JpegError err;
    CancelProgress progress;
    unsigned char *volatile cmyk_row = nullptr;
    cinfo.err = jpeg_error_setup(&err);
    cinfo.err->output_message = no_message;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        free_held_block(&cmyk_row, "bmp_read_jpeg_stream_part");
        bmp_free(bmp);
        return BMP_JPEG_LIBRARY_ERROR;
    }
    const int64_t file_bytes = bmp_bytes_left(stream);
    read_header(&cinfo, stream, eighths, true);
    const int64_t whole_w = cinfo.output_width, whole_h = cinfo.output_height;
    const int64_t left = std::max(part->left, 0), top = std::max(part->top, 0);
    const int64_t right = std::min<int64_t>(int64_t{part->left} + part->width, whole_w);
    const int64_t bottom = std::min<int64_t>(int64_t{part->top} + part->height, whole_h);
    const int components = cinfo.output_components;
    if (right <= left || bottom <= top || (components != 1 && components != 3 && components != 4) ||
        !picture_allowed(cinfo, file_bytes, false)) {
        jpeg_destroy_decompress(&cinfo);
        return BMP_JPEG_LIBRARY_ERROR;
    }
    if (cancel != nullptr) {
        progress.pub.progress_monitor = check_cancel;
        progress.cancel = cancel;
        progress.err = &err;
        cinfo.progress = &progress.pub;
    }
    jpeg_start_decompress(&cinfo);
    // The library smooths the colour of subsampled pictures across the edges of what it
    // decodes: the columns are taken a block row's width wider on each side (the library moves
    // the left edge further, to a block's start) and cut back to the rectangle.
    const int64_t margin = int64_t{cinfo.max_h_samp_factor} * cinfo.min_DCT_scaled_size;
    JDIMENSION x = static_cast<JDIMENSION>(std::max<int64_t>(left - margin, 0));
    JDIMENSION w = static_cast<JDIMENSION>(std::min<int64_t>(right + margin, whole_w) - x);
    if (w < cinfo.output_width) jpeg_crop_scanline(&cinfo, &x, &w);
    const int64_t skip_left = left - x;
    bmp_set_picture(bmp, static_cast<int32_t>(right - left), static_cast<int32_t>(bottom - top), components == 1);
    if (!bmp_alloc(bmp)) {
        jpeg_destroy_decompress(&cinfo);
        return BMP_JPEG_NO_MEMORY;
    }
    {
        unsigned char *row = nullptr;
        if (!zyq_mem_alloc(&row, static_cast<int32_t>(components * int64_t{w}))) {
            jpeg_destroy_decompress(&cinfo);
            bmp_free(bmp);
            return BMP_JPEG_NO_MEMORY;
        }
        cmyk_row = row;
    }
    if (top > 0) jpeg_skip_scanlines(&cinfo, static_cast<JDIMENSION>(top));
    const bool windib = bmp->type == BMP_TYPE_WINDIB;
    for (int r = 0; r < bmp->height; ++r) {
        JSAMPROW target = cmyk_row;
        if (jpeg_read_scanlines(&cinfo, &target, 1) != 1) break;
        unsigned char *row = bmp_row(bmp, r);
        const unsigned char *from = cmyk_row + skip_left * components;
        if (components == 4) {
            cmyk_to_rgb(from, row, bmp->width, windib);
        } else {
            std::memcpy(row, from, static_cast<size_t>(bmp->width) * static_cast<size_t>(components));
            if (components == 3 && windib) bmp_swap_red_blue(row, bmp->width);
        }
        if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) std::longjmp(err.jump, 1);
    }
    // The rows below the rectangle are never decoded: the decompressor is dropped unfinished.
    jpeg_destroy_decompress(&cinfo);
    free_held_block(&cmyk_row, "bmp_read_jpeg_stream_part");
    part->left = static_cast<int>(left);
    part->top = static_cast<int>(top);
    part->width = static_cast<int>(right - left);
    part->height = static_cast<int>(bottom - top);
    part->whole_width = static_cast<int>(whole_w);
    part->whole_height = static_cast<int>(whole_h);
    return BMP_JPEG_OK;
}

// The header part of bmp_jpeg_info, on an open file.
int read_jpeg_info(FILE *fp, int *width, int *height, int *bits)
{
    jpeg_decompress_struct cinfo{};
    JpegError err;
    cinfo.err = jpeg_error_setup(&err);
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return BMP_JPEG_LIBRARY_ERROR;
    }
    // The header alone gives the output size and components (jpeg_calc_output_dimensions in
    // read_header): the decompression is never started, since for a progressive file starting
    // reads and decodes every scan. A damaged scan is found by the full decoding.
    read_header(&cinfo, fp);
    const int depth = cinfo.output_components == 1 ? 8 : 24;
    if (width) *width = static_cast<int>(cinfo.output_width);
    if (height) *height = static_cast<int>(cinfo.output_height);
    if (bits) *bits = depth;
    jpeg_destroy_decompress(&cinfo);
    return BMP_JPEG_OK;
}

} // namespace

int bmp_read_jpeg_stream_part(BMPIMAGE *bmp, FILE *stream, int eighths, BmpPart *part, const std::atomic<bool> *cancel)
{
    return read_jpeg_part(bmp, stream, eighths, part, cancel);
}

int bmp_jpeg_info(const char *name, int *width, int *height, int *bits)
{
    FileHandle fp = file_open(name, "rb");
    if (!fp) {
        std::fprintf(console_errors(), "Cannot open JPEG file %s for input.\n", name);
        return BMP_JPEG_CANNOT_OPEN;
    }
    return read_jpeg_info(fp.get(), width, height, bits);
}

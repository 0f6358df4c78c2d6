#include "bmp/component_image.h"

#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include <openjpeg.h>
#include <sys/types.h>

#include "bmp/bmp_input.h"
#include "bmp/bmp_limits.h"
#include "console/console.h"
#include "mem/zyq_mem.h"

namespace {

constexpr unsigned char kJp2Signature[12] = {0x00, 0x00, 0x00, 0x0C, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};
constexpr unsigned char kJ2kSignature[4] = {0xFF, 0x4F, 0xFF, 0x51}; // SOC marker, then SIZ

// Samples are held as 32-bit integers in blocks whose byte size must fit in 32 bits.
constexpr int64_t kMaxSamples = std::numeric_limits<int32_t>::max() / 4;

bool is_space(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

bool sample_count_fits(int64_t width, int64_t height)
{
    return width >= 1 && height >= 1 && width <= kMaxSamples && height <= kMaxSamples / width;
}

CIMG_IMAGE *new_image(int format, int numcmpts)
{
    CIMG_IMAGE *image = nullptr;
    if (!zyq_mem_alloc(&image, sizeof(CIMG_IMAGE))) return nullptr;
    if (!zyq_mem_alloc(&image->cmpts, static_cast<int32_t>(static_cast<size_t>(numcmpts) * sizeof(CIMG_COMPONENT)))) {
        zyq_mem_free(&image, "cimg_decode");
        return nullptr;
    }
    image->format = format;
    image->numcmpts = numcmpts;
    return image;
}

// ---- PNM ----

// The next character that is neither white space nor part of a comment ('#' to end of line).
int next_significant(FILE *file)
{
    int c;
    while ((c = std::getc(file)) != EOF) {
        if (c == '#') {
            while ((c = std::getc(file)) != EOF && c != '\n' && c != '\r') {
            }
            if (c == EOF) return EOF;
        } else if (!is_space(c)) {
            return c;
        }
    }
    return EOF;
}

// An unsigned decimal number after white space and comments, no larger than `limit`. The
// character that ends it is consumed and must be white space, a comment or the end of file.
bool read_number(FILE *file, int64_t limit, int64_t *value)
{
    int c = next_significant(file);
    if (c < '0' || c > '9') return false;
    int64_t v = 0;
    for (; c >= '0' && c <= '9'; c = std::getc(file)) {
        v = v * 10 + (c - '0');
        if (v > limit) return false;
    }
    if (c == '#') {
        while ((c = std::getc(file)) != EOF && c != '\n' && c != '\r') {
        }
    } else if (c != EOF && !is_space(c)) {
        return false;
    }
    *value = v;
    return true;
}

int bits_of(int64_t maxval)
{
    int bits = 0;
    while ((maxval >> bits) != 0) ++bits;
    return bits;
}

// What a PNM header says, and where the samples start.
struct PnmHeader {
    int kind = 0; // 1 to 6, the digit after "P"
    int64_t width = 0, height = 0, maxval = 1;
};

// Reads the header and checks that the file can hold the samples it promises: raw rasters
// have an exact size, and a plain sample takes at least one byte. false for a header that is
// damaged, beyond the limits or promising more than the file holds; nothing is allocated.
bool read_pnm_header(FILE *file, PnmHeader *h)
{
    if (std::getc(file) != 'P') return false;
    h->kind = std::getc(file) - '0';
    if (h->kind < 1 || h->kind > 6) return false;
    const bool bitmap = h->kind == 1 || h->kind == 4;
    const bool raw = h->kind >= 4;
    const int ncomp = (h->kind == 3 || h->kind == 6) ? 3 : 1;
    if (!read_number(file, std::numeric_limits<int32_t>::max(), &h->width)) return false;
    if (!read_number(file, std::numeric_limits<int32_t>::max(), &h->height)) return false;
    if (!bitmap && !read_number(file, 65535, &h->maxval)) return false;
    if (h->maxval < 1 || !sample_count_fits(h->width, h->height)) return false;
    if (!bmp_size_allowed(h->width, h->height, "PNM picture", console_errors())) return false;

    const int sample_bytes = h->maxval > 255 ? 2 : 1;
    const int64_t row_bytes = h->kind == 4 ? (h->width + 7) / 8 : h->width * ncomp * sample_bytes;
    const int64_t needed = raw ? row_bytes * h->height : h->width * h->height * ncomp;
    return bmp_bytes_left(file) >= needed;
}

CIMG_IMAGE *decode_pnm(FILE *file)
{
    PnmHeader header;
    if (!read_pnm_header(file, &header)) return nullptr;
    const int kind = header.kind;
    const bool raw = kind >= 4;
    const int ncomp = (kind == 3 || kind == 6) ? 3 : 1;
    const int64_t width = header.width, height = header.height, maxval = header.maxval;
    const int sample_bytes = maxval > 255 ? 2 : 1;
    const int64_t row_bytes = kind == 4 ? (width + 7) / 8 : width * ncomp * sample_bytes;

    CimgImagePtr image(new_image(CIMG_FMT_PNM, ncomp));
    if (!image) return nullptr;
    for (int c = 0; c < ncomp; ++c) {
        CIMG_COMPONENT &cmpt = image->cmpts[c];
        cmpt.width = static_cast<int32_t>(width);
        cmpt.height = static_cast<int32_t>(height);
        cmpt.prec = bits_of(maxval);
        cmpt.sgnd = 0;
        if (!zyq_mem_alloc(&cmpt.samples, static_cast<int32_t>(width * height * 4))) return nullptr;
    }

    std::vector<unsigned char> row(raw ? static_cast<size_t>(row_bytes) : 0);
    for (int64_t y = 0; y < height; ++y) {
        if (raw && std::fread(row.data(), 1, row.size(), file) != row.size()) return nullptr;
        for (int64_t x = 0; x < width; ++x) {
            for (int c = 0; c < ncomp; ++c) {
                int64_t v;
                if (kind == 4) {
                    v = 1 - ((row[static_cast<size_t>(x / 8)] >> (7 - x % 8)) & 1);
                } else if (kind == 1) {
                    int ch = next_significant(file);
                    if (ch != '0' && ch != '1') return nullptr;
                    v = '1' - ch;
                } else if (raw) {
                    const unsigned char *p = &row[static_cast<size_t>((x * ncomp + c) * sample_bytes)];
                    v = sample_bytes == 2 ? (p[0] << 8 | p[1]) : p[0];
                    if (v > maxval) return nullptr;
                } else if (!read_number(file, maxval, &v)) {
                    return nullptr;
                }
                image->cmpts[c].samples[y * width + x] = static_cast<int32_t>(v);
            }
        }
    }
    return image.release();
}

// ---- JPEG 2000 through OpenJPEG ----

OPJ_SIZE_T stream_read(void *buffer, OPJ_SIZE_T bytes, void *user)
{
    size_t got = std::fread(buffer, 1, bytes, static_cast<FILE *>(user));
    return got > 0 ? got : static_cast<OPJ_SIZE_T>(-1);
}

OPJ_OFF_T stream_skip(OPJ_OFF_T bytes, void *user)
{
    return fseeko(static_cast<FILE *>(user), bytes, SEEK_CUR) == 0 ? bytes : -1;
}

OPJ_BOOL stream_seek(OPJ_OFF_T pos, void *user)
{
    return fseeko(static_cast<FILE *>(user), pos, SEEK_SET) == 0 ? OPJ_TRUE : OPJ_FALSE;
}

// OpenJPEG's stream and codec handles are both plain pointers, hence one deleter each.
struct OpjStreamDeleter {
    void operator()(opj_stream_t *s) const { opj_stream_destroy(s); }
};
struct OpjCodecDeleter {
    void operator()(opj_codec_t *c) const { opj_destroy_codec(c); }
};
struct OpjImageDeleter {
    void operator()(opj_image_t *i) const { opj_image_destroy(i); }
};

// Every component must be something the rest of the program can hold: a size whose
// samples fit in a block, and a precision of 1 to 31 bits.
bool components_usable(const opj_image_t *image)
{
    if (image->numcomps < 1) return false;
    for (OPJ_UINT32 c = 0; c < image->numcomps; ++c) {
        const opj_image_comp_t &cmpt = image->comps[c];
        if (!sample_count_fits(cmpt.w, cmpt.h) || cmpt.prec < 1 || cmpt.prec > 31) return false;
    }
    return true;
}

// Within the pixel limit: every component, and all components together at most four times it
// (the decoder holds each component whole).
bool components_allowed(const opj_image_t *image)
{
    int64_t samples = 0;
    for (OPJ_UINT32 c = 0; c < image->numcomps; ++c) {
        const opj_image_comp_t &cmpt = image->comps[c];
        if (!bmp_size_allowed(cmpt.w, cmpt.h, "JPEG 2000 picture", console_errors())) return false;
        samples += int64_t{cmpt.w} * cmpt.h;
        if (samples / 4 > bmp_max_pixels()) {
            std::fprintf(console_errors(), "JPEG 2000 picture: %u components of %u x %u pixels are more than the limit allows.\n",
                         image->numcomps, image->comps[0].w, image->comps[0].h);
            return false;
        }
    }
    return true;
}

// Every tile of the grid takes at least a tile-part header (start-of-tile segment and
// start-of-data marker, 14 bytes). A damaged size field can make the grid enormous while
// the file is tiny; such a file is refused before pictures of that size are allocated.
bool tiles_fit_file(opj_codec_t *codec, int64_t length)
{
    opj_codestream_info_v2_t *info = opj_get_cstr_info(codec);
    if (info == nullptr) return false;
    const uint64_t tiles = uint64_t{info->tw} * info->th;
    opj_destroy_cstr_info(&info);
    return tiles >= 1 && tiles <= static_cast<uint64_t>(length) / 14;
}

// An OpenJPEG decoder on a file, with the picture's header read.
struct Jpeg2000Reader {
    std::unique_ptr<opj_stream_t, OpjStreamDeleter> stream;
    std::unique_ptr<opj_codec_t, OpjCodecDeleter> codec;
    std::unique_ptr<opj_image_t, OpjImageDeleter> image; // the header's components, no samples yet
};

// Reads the header of the JPEG 2000 file (positioned at its start). false for a file that
// can't be read that far, or whose components the program can't hold or allows not.
bool open_jpeg2000(FILE *file, int format, Jpeg2000Reader *r)
{
    const int64_t length = bmp_bytes_left(file);
    if (length < 0) return false;
    r->stream.reset(opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_TRUE));
    r->codec.reset(opj_create_decompress(format == CIMG_FMT_JP2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K));
    if (!r->stream || !r->codec) return false;
    opj_stream_t *stream = r->stream.get();
    opj_stream_set_user_data(stream, file, nullptr);
    opj_stream_set_user_data_length(stream, static_cast<OPJ_UINT64>(length));
    opj_stream_set_read_function(stream, stream_read);
    opj_stream_set_skip_function(stream, stream_skip);
    opj_stream_set_seek_function(stream, stream_seek);

    opj_dparameters_t params;
    opj_set_default_decoder_parameters(&params);
    // Strict mode: a codestream that ends early is an error, not a partly blank picture.
    if (!opj_setup_decoder(r->codec.get(), &params) || !opj_decoder_set_strict_mode(r->codec.get(), OPJ_TRUE)) return false;

    opj_image_t *header = nullptr;
    const bool read = opj_read_header(stream, r->codec.get(), &header);
    r->image.reset(header);
    return read && r->image && components_usable(r->image.get()) && components_allowed(r->image.get()) &&
           tiles_fit_file(r->codec.get(), length);
}

// The halvings of each side that keep at least `eighths` / 8 of it: 8 none, 4 to 7 one, 1 to 3
// two. Never a third: the wavelet's low band of three halvings is too little smoothed (a view
// made from it is two levels off on average, against a third of a level at two halvings).
int halvings_for(int eighths)
{
    int steps = 0;
    while (steps < 2 && (8 >> (steps + 1)) >= eighths) ++steps;
    return steps;
}

CIMG_IMAGE *decode_jpeg2000(FILE *file, int format, int eighths = 8)
{
    Jpeg2000Reader reader;
    if (!open_jpeg2000(file, format, &reader)) return nullptr;
    opj_codec_t *codec = reader.codec.get();
    opj_stream_t *stream = reader.stream.get();
    // Fewer halvings when the codestream has fewer resolution levels than asked for. A refused
    // factor is kept by the library all the same (and a decoding with it reads past its
    // arrays), so none refused is left in force: 0 is always allowed.
    bool reduced = false;
    for (int steps = halvings_for(eighths); steps > 0 && !reduced; --steps)
        reduced = opj_set_decoded_resolution_factor(codec, static_cast<OPJ_UINT32>(steps)) != 0;
    if (!reduced && !opj_set_decoded_resolution_factor(codec, 0)) return nullptr;
    std::unique_ptr<opj_image_t, OpjImageDeleter> decoded = std::move(reader.image);
    if (!opj_decode(codec, stream, decoded.get()) || !opj_end_decompress(codec, stream)) return nullptr;
    // The file format's boxes (palette, channel definitions) may change the components.
    if (!components_usable(decoded.get())) return nullptr;

    CimgImagePtr image(new_image(format, static_cast<int>(decoded->numcomps)));
    if (!image) return nullptr;
    for (int c = 0; c < image->numcmpts; ++c) {
        const opj_image_comp_t &from = decoded->comps[c];
        if (from.data == nullptr) return nullptr;
        CIMG_COMPONENT &to = image->cmpts[c];
        to.width = static_cast<int32_t>(from.w);
        to.height = static_cast<int32_t>(from.h);
        to.prec = static_cast<int32_t>(from.prec);
        to.sgnd = from.sgnd ? 1 : 0;
        to.samples = from.data;
    }
    image->codec_image = decoded.release();
    return image.release();
}

} // namespace

int cimg_getfmt(FILE *file)
{
    unsigned char head[sizeof kJp2Signature];
    const size_t got = std::fread(head, 1, sizeof head, file);
    int format = -1;
    if (got >= sizeof kJp2Signature && std::memcmp(head, kJp2Signature, sizeof kJp2Signature) == 0) {
        format = CIMG_FMT_JP2;
    } else if (got >= sizeof kJ2kSignature && std::memcmp(head, kJ2kSignature, sizeof kJ2kSignature) == 0) {
        format = CIMG_FMT_J2K;
    } else if (got >= 3 && head[0] == 'P' && head[1] >= '1' && head[1] <= '6' && (is_space(head[2]) || head[2] == '#')) {
        format = CIMG_FMT_PNM;
    }
    if (fseeko(file, 0, SEEK_SET) != 0) return -1;
    return format;
}

CIMG_IMAGE *cimg_decode(FILE *file, int format)
{
    switch (format) {
    case CIMG_FMT_PNM: return decode_pnm(file);
    case CIMG_FMT_JP2:
    case CIMG_FMT_J2K: return decode_jpeg2000(file, format);
    default: return nullptr;
    }
}

CIMG_IMAGE *cimg_decode_reduced(FILE *file, int format, int eighths)
{
    if (format == CIMG_FMT_JP2 || format == CIMG_FMT_J2K) return decode_jpeg2000(file, format, eighths);
    return cimg_decode(file, format);
}

int cimg_info(FILE *file, int format, CIMG_INFO *info)
{
    *info = CIMG_INFO{};
    if (format == CIMG_FMT_PNM) {
        PnmHeader h;
        if (!read_pnm_header(file, &h)) return 0;
        info->width = static_cast<int32_t>(h.width);
        info->height = static_cast<int32_t>(h.height);
        info->numcmpts = (h.kind == 3 || h.kind == 6) ? 3 : 1;
        info->same_size = 1;
        return 1;
    }
    if (format != CIMG_FMT_JP2 && format != CIMG_FMT_J2K) return 0;
    Jpeg2000Reader reader;
    if (!open_jpeg2000(file, format, &reader)) return 0;
    const opj_image_t *image = reader.image.get();
    info->width = static_cast<int32_t>(image->comps[0].w);
    info->height = static_cast<int32_t>(image->comps[0].h);
    info->numcmpts = static_cast<int32_t>(image->numcomps);
    info->same_size = 1;
    for (OPJ_UINT32 c = 1; c < image->numcomps && c < 3; ++c)
        if (image->comps[c].w != image->comps[0].w || image->comps[c].h != image->comps[0].h) info->same_size = 0;
    return 1;
}

void cimg_destroy(CIMG_IMAGE *image)
{
    if (image == nullptr) return;
    if (image->codec_image) {
        opj_image_destroy(static_cast<opj_image_t *>(image->codec_image));
    } else if (image->cmpts) {
        for (int c = 0; c < image->numcmpts; ++c) zyq_mem_free(&image->cmpts[c].samples, "cimg_destroy");
    }
    zyq_mem_free(&image->cmpts, "cimg_destroy");
    zyq_mem_free(&image, "cimg_destroy");
}

int cimg_matrix_create(CIMG_MATRIX *matrix, int32_t rows, int32_t cols)
{
    matrix->rows = matrix->cols = 0;
    matrix->data = nullptr;
    if (rows < 0 || cols < 0 || (rows > 0 && cols > kMaxSamples / rows)) return 0;
    if (!zyq_mem_alloc(&matrix->data, static_cast<int32_t>(int64_t{rows} * cols * 4))) return 0;
    matrix->rows = rows;
    matrix->cols = cols;
    return 1;
}

void cimg_matrix_destroy(CIMG_MATRIX *matrix)
{
    zyq_mem_free(&matrix->data, "cimg_matrix_destroy");
    matrix->rows = matrix->cols = 0;
}

int cimg_readcmpt(const CIMG_IMAGE *image, int cmpt, int32_t x, int32_t y, int32_t w, int32_t h, CIMG_MATRIX *matrix)
{
    if (cmpt < 0 || cmpt >= image->numcmpts) return -1;
    const CIMG_COMPONENT &from = image->cmpts[cmpt];
    if (x < 0 || y < 0 || w < 0 || h < 0 || w > from.width - x || h > from.height - y) return -2;
    if (matrix->rows < h || matrix->cols < w) return -3;
    for (int64_t row = 0; row < h; ++row) {
        const int32_t *src = from.samples + (y + row) * int64_t{from.width} + x;
        std::memcpy(matrix->data + row * matrix->cols, src, static_cast<size_t>(w) * sizeof(int32_t));
    }
    return 0;
}

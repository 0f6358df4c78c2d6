#include "codecs/codecs_heif.h"

#include <memory>
#include <string>
#include <string_view>

#include "bmp/bmp_limits.h"
#include "codecs/codecs_libs.h"
#include "codecs/codecs_pixels.h"
#include "codecs/heif_boxes.h"
#include "console/console.h"
#include "platform/holders.h"

namespace {

// The table of libheif's entry points, once make_context has found the library loaded.
const CodecsHeifLib &heif() { return *codecs_heif_lib(nullptr); }

struct ContextFree {
    void operator()(heif_context *c) const { heif().heif_context_free(c); }
};
struct HandleRelease {
    void operator()(heif_image_handle *h) const { heif().heif_image_handle_release(h); }
};
struct ImageRelease {
    void operator()(heif_image *i) const { heif().heif_image_release(i); }
};
struct OptionsFree {
    void operator()(heif_decoding_options *o) const { heif().heif_decoding_options_free(o); }
};
using Context = std::unique_ptr<heif_context, ContextFree>;
using Handle = std::unique_ptr<heif_image_handle, HandleRelease>;
using Image = std::unique_ptr<heif_image, ImageRelease>;
using Options = std::unique_ptr<heif_decoding_options, OptionsFree>;

// The brands of HEIF (HEVC pictures and sequences, and the generic image brands) and AVIF.
constexpr std::string_view kHeifBrands[] = {"heic", "heix", "heim", "heis", "hevc", "hevx",
                                            "hevm", "hevs", "mif1", "msf1", "avif", "avis"};

// The file's first 12 bytes, for the format's name in messages.
std::string head_of(const char *name)
{
    CodecsBytes head;
    if (head.read(name, 12) != CODECS_OK) return {};
    return std::string(head.view());
}

// The library's message as one line: its first line, without the end it may carry.
std::string one_line(const char *text)
{
    std::string line(text ? text : "");
    line = line.substr(0, line.find_first_of("\r\n"));
    while (!line.empty() && (line.back() == ' ' || line.back() == '.')) line.pop_back();
    for (char &c : line)
        if (static_cast<unsigned char>(c) < 32) c = ' ';
    return line.empty() ? "damaged or not of the format" : line;
}

int fail(FILE *msg, const char *format, const char *name, const heif_error &err)
{
    nprintf(msg, "%s file %s can't be decoded: %s.\n", format, name, one_line(err.message).c_str());
    return CODECS_NOT_DECODED;
}

// The primary image of a context whose file has been read (`err` the reading's result).
int primary_of(heif_context *ctx, const heif_error &read, const char *format, const char *name, Handle *handle,
               FILE *msg)
{
    if (read.code != heif_error_Ok) return fail(msg, format, name, read);
    heif_image_handle *h = nullptr;
    const heif_error err = heif().heif_context_get_primary_image_handle(ctx, &h);
    if (err.code != heif_error_Ok || h == nullptr) return fail(msg, format, name, err);
    handle->reset(h);
    return CODECS_OK;
}

int make_context(Context *ctx, const char *format, const char *name, FILE *msg)
{
    std::string_view why;
    if (!codecs_heif_lib(&why)) {
        nprintf(msg, "%s file %s can't be decoded: %.*s.\n", format, name, static_cast<int>(why.size()), why.data());
        return CODECS_NOT_DECODED;
    }
    ctx->reset(heif().heif_context_alloc());
    if (*ctx) return CODECS_OK;
    nprintf(msg, "Cannot allocate memory for %s file %s.\n", format, name);
    return CODECS_NO_MEMORY;
}

// Opens the file's boxes and its primary image. CODECS_OK, or a code with its message written.
int open_primary(const char *name, const char *format, Context *ctx, Handle *handle, FILE *msg)
{
    if (codecs_can_open(name) != CODECS_OK) {
        nprintf(msg, "Cannot open file %s for %s input.\n", name, format);
        return CODECS_CANNOT_OPEN;
    }
    if (int r = make_context(ctx, format, name, msg)) return r;
    return primary_of(ctx->get(), heif().heif_context_read_from_file(ctx->get(), name, nullptr), format, name, handle, msg);
}

void fill_info(const heif_image_handle *h, CodecsInfo *info)
{
    info->width = heif().heif_image_handle_get_width(h);
    info->height = heif().heif_image_handle_get_height(h);
    info->bits = 24;
    const int depth = heif().heif_image_handle_get_luma_bits_per_pixel(h);
    info->depth = depth > 0 ? depth : 8;
    info->alpha = heif().heif_image_handle_has_alpha_channel(h) != 0;
    info->animated = false;
}

// A metadata item's bytes, empty when it is larger than metadata is kept or can't be read.
std::string metadata_of(const heif_image_handle *h, heif_item_id id)
{
    const size_t size = heif().heif_image_handle_get_metadata_size(h, id);
    if (size == 0 || size > CODECS_MAX_META_BYTES) return {};
    std::string payload(size, '\0');
    if (heif().heif_image_handle_get_metadata(h, id, payload.data()).code != heif_error_Ok) return {};
    return payload;
}

// The first XMP packet of the image: a "mime" item of the type XMP is stored as.
std::string xmp_of(const heif_image_handle *h)
{
    constexpr int kMost = 16;
    heif_item_id ids[kMost];
    const int n = heif().heif_image_handle_get_list_of_metadata_block_IDs(h, "mime", ids, kMost);
    for (int i = 0; i < n; ++i) {
        const char *type = heif().heif_image_handle_get_metadata_content_type(h, ids[i]);
        if (type && std::string_view(type) == "application/rdf+xml") return metadata_of(h, ids[i]);
    }
    return {};
}

// The first Exif item of the image (its TIFF block), its ICC profile, and with `with_xmp` its
// XMP packet (the date reading of a gathering has no use for it).
void read_meta(const heif_image_handle *h, CodecsMeta *meta, bool with_xmp = false)
{
    meta->exif.clear();
    meta->xmp.clear();
    meta->icc.clear();
    meta->oriented = true;
    heif_item_id id = 0;
    if (heif().heif_image_handle_get_list_of_metadata_block_IDs(h, "Exif", &id, 1) == 1)
        meta->exif = codecs_exif_after_offset(metadata_of(h, id));
    if (with_xmp) meta->xmp = xmp_of(h);
    const size_t icc = heif().heif_image_handle_get_raw_color_profile_size(h);
    if (icc > 0 && icc <= CODECS_MAX_META_BYTES) {
        meta->icc.assign(icc, '\0');
        if (heif().heif_image_handle_get_raw_color_profile(h, meta->icc.data()).code != heif_error_Ok) meta->icc.clear();
    }
}

} // namespace

bool codecs_is_heif_head(std::string_view head)
{
    if (head.size() < 12 || head.substr(4, 4) != "ftyp") return false;
    const std::string_view brand = head.substr(8, 4);
    for (std::string_view b : kHeifBrands)
        if (brand == b) return true;
    return false;
}

const char *codecs_heif_format_name(std::string_view head)
{
    const std::string_view brand = head.size() >= 12 ? head.substr(8, 4) : std::string_view{};
    return brand == "avif" || brand == "avis" ? "AVIF" : "HEIF";
}

int codecs_heif_probe(const char *name, CodecsInfo *info, CodecsMeta *meta, FILE *msg)
{
    const char *format = codecs_heif_format_name(head_of(name));
    Context ctx;
    Handle handle;
    if (int r = open_primary(name, format, &ctx, &handle, msg)) return r;
    fill_info(handle.get(), info);
    if (meta) read_meta(handle.get(), meta);
    return CODECS_OK;
}

namespace {

// Decodes the primary image of an open file.
int decode(BMPIMAGE *bmp, const Handle &handle, const HeifSource &src, const char *format, const char *name,
           CodecsMeta *meta, FILE *msg)
{
    CodecsInfo info;
    fill_info(handle.get(), &info);
    // libheif 1.15 limits each side only: the picture as a whole is checked here, before any
    // decoding buffer is made. The coded size (before a turn) is the one decoded.
    const int64_t coded_w = heif().heif_image_handle_get_ispe_width(handle.get());
    const int64_t coded_h = heif().heif_image_handle_get_ispe_height(handle.get());
    const std::string what = std::string(format) + " picture";
    if (!bmp_size_allowed(info.width, info.height, what.c_str(), msg) ||
        !bmp_size_allowed(coded_w, coded_h, what.c_str(), msg))
        return CODECS_TOO_LARGE;
    // A grid or an overlay is made at the size its own description gives, whatever its ispe says.
    uint64_t canvas_w = 0, canvas_h = 0;
    if (heif_declared_canvas(src, &canvas_w, &canvas_h) &&
        !bmp_size_allowed(static_cast<int64_t>(canvas_w), static_cast<int64_t>(canvas_h), what.c_str(), msg))
        return CODECS_TOO_LARGE;
    if (heif_items_outside(src)) {
        nprintf(msg, "%s file %s can't be decoded: its picture data lies beyond the end of the file.\n", format, name);
        return CODECS_NOT_DECODED;
    }
    if (info.width <= 0 || info.height <= 0) {
        nprintf(msg, "%s file %s can't be decoded: it holds no picture.\n", format, name);
        return CODECS_NOT_DECODED;
    }

    const bool wide = info.depth > 8;
    const heif_chroma chroma = info.alpha ? (wide ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RGBA)
                                          : (wide ? heif_chroma_interleaved_RRGGBB_LE : heif_chroma_interleaved_RGB);
    Options options(heif().heif_decoding_options_alloc());
    if (!options) {
        nprintf(msg, "Cannot allocate memory for %s file %s.\n", format, name);
        return CODECS_NO_MEMORY;
    }
    options->ignore_transformations = 0; // the container's turns are what the file means
    options->convert_hdr_to_8bit = 0;    // brought to 8 bits here, with rounding
    heif_image *decoded = nullptr;
    const heif_error err = heif().heif_decode_image(handle.get(), &decoded, heif_colorspace_RGB, chroma, options.get());
    Image img(decoded);
    if (err.code != heif_error_Ok || !img) return fail(msg, format, name, err);

    int stride = 0;
    const uint8_t *pixels = heif().heif_image_get_plane_readonly(img.get(), heif_channel_interleaved, &stride);
    const int width = heif().heif_image_get_width(img.get(), heif_channel_interleaved);
    const int height = heif().heif_image_get_height(img.get(), heif_channel_interleaved);
    const int range = heif().heif_image_get_bits_per_pixel_range(img.get(), heif_channel_interleaved);
    if (!pixels || width <= 0 || height <= 0 || range < 1 || range > 16 ||
        int64_t{width} * (info.alpha ? 4 : 3) * (wide ? 2 : 1) > int64_t{stride}) {
        nprintf(msg, "%s file %s can't be decoded: the decoder gave no picture.\n", format, name);
        return CODECS_NOT_DECODED;
    }
    const CodecsSamples samples{pixels,
                                stride,
                                width,
                                height,
                                info.alpha ? 4 : 3,
                                wide ? 2 : 1,
                                (uint32_t{1} << range) - 1,
                                info.alpha && heif().heif_image_is_premultiplied_alpha(img.get()) != 0};
    if (int r = codecs_store(bmp, samples, msg)) return r;
    if (meta) read_meta(handle.get(), meta);
    return CODECS_OK;
}

} // namespace

int codecs_heif_read_meta(BMPIMAGE *bmp, const char *name, CodecsMeta *meta, FILE *msg)
{
    const char *format = codecs_heif_format_name(head_of(name));
    Context ctx;
    Handle handle;
    if (int r = open_primary(name, format, &ctx, &handle, msg)) return r;
    const FileHandle file = file_open(name, "rb");
    HeifSource src;
    src.file = file.get();
    return decode(bmp, handle, src, format, name, meta, msg);
}

int codecs_heif_read_quiet(BMPIMAGE *bmp, FILE *file)
{
    CodecsBytes bytes;
    if (int r = bytes.read_stream(file)) return r;
    const char *format = codecs_heif_format_name(bytes.view());
    Context ctx;
    Handle handle;
    if (int r = make_context(&ctx, format, "", nullptr)) return r;
    // libheif reads the bytes where they are: they outlive the context and the handle.
    const heif_error read =
        heif().heif_context_read_from_memory_without_copy(ctx.get(), bytes.data(), bytes.size(), nullptr);
    if (int r = primary_of(ctx.get(), read, format, "", &handle, nullptr)) return r;
    HeifSource src;
    src.bytes = bytes.view();
    const int r = decode(bmp, handle, src, format, "", nullptr, nullptr);
    handle.reset();
    ctx.reset();
    return r;
}

int codecs_heif_meta(std::string_view bytes, CodecsMeta *meta)
{
    *meta = CodecsMeta{};
    Context ctx;
    Handle handle;
    if (int r = make_context(&ctx, "HEIF", "", nullptr)) return r;
    // Only the boxes that describe the pictures are parsed; no picture is decoded.
    const heif_error read =
        heif().heif_context_read_from_memory_without_copy(ctx.get(), bytes.data(), bytes.size(), nullptr);
    if (int r = primary_of(ctx.get(), read, "HEIF", "", &handle, nullptr)) return r;
    read_meta(handle.get(), meta, true);
    return CODECS_OK;
}

int codecs_heif_info(const char *name, int *width, int *height, int *bits, FILE *msg)
{
    // The size from the meta box, as a JPEG's from its header; libheif reads the file where the
    // boxes don't tell it simply (and says what is wrong with a file it can't read).
    {
        const FileHandle file = file_open(name, "rb");
        HeifSource src;
        src.file = file.get();
        uint64_t w = 0, h = 0;
        if (file && heif_header_size(src, &w, &h) && w <= INT32_MAX && h <= INT32_MAX) {
            if (width) *width = static_cast<int>(w);
            if (height) *height = static_cast<int>(h);
            if (bits) *bits = 24;
            return CODECS_OK;
        }
    }
    CodecsInfo info;
    if (int r = codecs_heif_probe(name, &info, nullptr, msg)) return r;
    if (width) *width = info.width;
    if (height) *height = info.height;
    if (bits) *bits = info.bits;
    return CODECS_OK;
}

int codecs_heif_exif(const char *name, CodecsMeta *meta)
{
    *meta = CodecsMeta{};
    meta->oriented = true;
    {
        const FileHandle file = file_open(name, "rb");
        if (!file) return CODECS_CANNOT_OPEN;
        HeifSource src;
        src.file = file.get();
        std::string payload;
        if (heif_header_exif(src, &payload)) {
            meta->exif = codecs_exif_after_offset(payload);
            return CODECS_OK;
        }
    }
    CodecsInfo info;
    return codecs_heif_probe(name, &info, meta, nullptr);
}

int codecs_heif_read(BMPIMAGE *bmp, const char *name, FILE *msg) { return codecs_heif_read_meta(bmp, name, nullptr, msg); }

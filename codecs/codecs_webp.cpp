/*
 * Turns WebP bytes into a 24-bit BMPIMAGE, or reports a picture's size and its EXIF, XMP and ICC
 * data without decoding. The reading entry points load the bytes into a CodecsBytes and pass them
 * to decode, which takes the size from the header, checks it against the limit and then picks one
 * of three ways: animation, scaled still or full still. Each way ends in codecs_store, which fills
 * the record. The bytes must outlive the demuxer and decoder made from them, since libwebp keeps
 * pointers into them. The early returns rely on CODECS_OK being zero.
 */
#include "codecs/codecs_webp.h"

#include <memory>

#include <webp/decode.h>
#include <webp/demux.h>

#include "bmp/bmp_limits.h"
#include "codecs/codecs_pixels.h"
#include "console/console.h"

namespace {

// Lets unique_ptr free the demuxer on each return path; unique_ptr does not call the deleter for a
// null pointer, so a failed WebPDemux needs no special case.
struct DemuxDelete {
    void operator()(WebPDemuxer *d) const { WebPDemuxDelete(d); }
};
struct AnimDelete {
    void operator()(WebPAnimDecoder *d) const { WebPAnimDecoderDelete(d); }
};
// Buffers returned by WebPDecodeRGB and WebPDecodeRGBA belong to libwebp's allocator and must go
// back through WebPFree, not delete or free.
struct WebPRelease {
    void operator()(uint8_t *p) const { WebPFree(p); }
};
using Demux = std::unique_ptr<WebPDemuxer, DemuxDelete>;
using Anim = std::unique_ptr<WebPAnimDecoder, AnimDelete>;
using Pixels = std::unique_ptr<uint8_t, WebPRelease>;

// The first chunks of a file: enough for the header of every WebP form (the VP8X, VP8 or VP8L
// chunk that gives the size comes first).
constexpr int64_t kHeaderBytes = 4096;

// Returns the code as well as writing the line, so a caller can report and leave in one statement.
int fail(FILE *msg, const char *name, const char *why)
{
    nprintf(msg, "WebP file %s can't be decoded: %s.\n", name, why);
    return CODECS_NOT_DECODED;
}

const char *status_text(VP8StatusCode status)
{
    switch (status) {
    case VP8_STATUS_OUT_OF_MEMORY: return "out of memory";
    case VP8_STATUS_UNSUPPORTED_FEATURE: return "a feature the library does not support";
    case VP8_STATUS_NOT_ENOUGH_DATA: return "the file is cut short";
    default: return "damaged or not a WebP file";
    }
}

// The file's chunks of the given fourcc (the first), as bytes.
std::string chunk(const WebPDemuxer *demux, const char *fourcc)
{
    WebPChunkIterator it;
    std::string bytes;
    if (WebPDemuxGetChunk(demux, fourcc, 1, &it)) {
        // A chunk over the limit is treated like an absent one: the result stays empty and the
        // picture itself is still usable.
        if (it.chunk.size <= CODECS_MAX_META_BYTES)
            bytes.assign(reinterpret_cast<const char *>(it.chunk.bytes), it.chunk.size);
        // The iterator is released only after a successful lookup, and after the copy, because its
        // bytes point into the file's data.
        WebPDemuxReleaseChunkIterator(&it);
    }
    return bytes;
}

void read_meta(const WebPDemuxer *demux, CodecsMeta *meta)
{
    // The flags come from the extended header, so a chunk that is present but not announced there
    // is left out.
    const uint32_t flags = WebPDemuxGetI(demux, WEBP_FF_FORMAT_FLAGS);
    meta->exif = (flags & EXIF_FLAG) ? codecs_exif_plain(chunk(demux, "EXIF")) : std::string();
    // A fourcc is exactly four characters, so the trailing space is part of the name.
    meta->xmp = (flags & XMP_FLAG) ? chunk(demux, "XMP ") : std::string();
    meta->icc = (flags & ICCP_FLAG) ? chunk(demux, "ICCP") : std::string();
    meta->oriented = false;
}

// The size and kind of the picture in `bytes`. CODECS_OK or CODECS_NOT_DECODED (with the status).
int features_of(const CodecsBytes &bytes, CodecsInfo *info, VP8StatusCode *status)
{
    // Only the headers are parsed here, which is why the probe can call this with just the start
    // of a file. On failure info is left untouched.
    WebPBitstreamFeatures f;
    *status = WebPGetFeatures(bytes.data(), bytes.size(), &f);
    if (*status != VP8_STATUS_OK) return CODECS_NOT_DECODED;
    info->width = f.width;
    info->height = f.height;
    // These describe the record after codecs_store, not the file: a picture with alpha also gives
    // 24, and its transparency is told by the alpha field.
    info->bits = 24;
    info->depth = 8;
    info->alpha = f.has_alpha != 0;
    info->animated = f.has_animation != 0;
    return CODECS_OK;
}

// The animation's first frame over white into the record.
int read_first_frame(BMPIMAGE *bmp, const CodecsBytes &bytes, const char *name, FILE *msg)
{
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options)) return fail(msg, name, "the library's version does not match");
    options.color_mode = MODE_RGBA;
    options.use_threads = 0;
    const WebPData data{bytes.data(), bytes.size()};
    Anim anim(WebPAnimDecoderNew(&data, &options));
    if (!anim) return fail(msg, name, "damaged animation");
    WebPAnimInfo ai;
    if (!WebPAnimDecoderGetInfo(anim.get(), &ai) || ai.frame_count == 0) return fail(msg, name, "an animation without frames");
    // The frame buffer belongs to the decoder and is valid only while anim lives, so it is stored
    // before returning and never freed here.
    uint8_t *frame = nullptr;
    int timestamp = 0;
    if (!WebPAnimDecoderGetNext(anim.get(), &frame, &timestamp) || !frame) return fail(msg, name, "damaged first frame");
    const auto w = static_cast<int32_t>(ai.canvas_width), h = static_cast<int32_t>(ai.canvas_height);
    // The decoder gives the whole canvas in RGBA without padding, so a canvas 100 pixels wide has
    // rows of 400 bytes. MODE_RGBA is not premultiplied, hence the false.
    return codecs_store(bmp, CodecsSamples{frame, std::ptrdiff_t{w} * 4, w, h, 4, 1, 255, false}, msg);
}

} // namespace

bool codecs_is_webp_head(std::string_view head)
{
    // Bytes 4 to 7 hold the RIFF size and are not compared. The length test comes first because
    // substr throws when its start lies past the end.
    return head.size() >= 12 && head.substr(0, 4) == "RIFF" && head.substr(8, 4) == "WEBP";
}

int codecs_webp_probe(const char *name, CodecsInfo *info, CodecsMeta *meta, FILE *msg)
{
    CodecsBytes bytes;
    // Without meta the first 4096 bytes do; the metadata chunks may follow the picture data, so
    // with meta the whole file is loaded.
    if (int r = codecs_load(&bytes, name, meta ? INT64_MAX : kHeaderBytes, "WebP", msg)) return r;
    VP8StatusCode status;
    if (features_of(bytes, info, &status)) return fail(msg, name, status_text(status));
    if (meta) {
        const WebPData data{bytes.data(), bytes.size()};
        const Demux demux(WebPDemux(&data));
        if (!demux) return fail(msg, name, "damaged or cut short");
        read_meta(demux.get(), meta);
    }
    return CODECS_OK;
}

namespace {

// A still picture decoded at `eighths` / 8 of its size through libwebp's scaling, which
// averages the pixels it leaves out.
int decode_still_scaled(BMPIMAGE *bmp, const CodecsBytes &bytes, const CodecsInfo &info, int eighths)
{
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) return CODECS_NOT_DECODED;
    const int channels = info.alpha ? 4 : 3;
    config.options.use_scaling = 1;
    // Adding 7 before dividing rounds up: a width of 101 at 3 eighths gives (303 + 7) / 8 = 38. A
    // side of 1 stays 1 and never becomes 0, which libwebp would take as a side to work out from
    // the other.
    config.options.scaled_width = static_cast<int>((int64_t{info.width} * eighths + 7) / 8);
    config.options.scaled_height = static_cast<int>((int64_t{info.height} * eighths + 7) / 8);
    config.output.colorspace = info.alpha ? MODE_RGBA : MODE_RGB;
    const VP8StatusCode status = WebPDecode(bytes.data(), bytes.size(), &config);
    // Declared after the decoding so that both returns below free the output buffer, the last one
    // after codecs_store has read the samples.
    struct Release {
        WebPDecBuffer *b;
        ~Release() { WebPFreeDecBuffer(b); }
    } release{&config.output};
    if (status != VP8_STATUS_OK || config.output.u.RGBA.rgba == nullptr) return CODECS_NOT_DECODED;
    const int w = config.output.width, h = config.output.height;
    return codecs_store(bmp,
                        CodecsSamples{config.output.u.RGBA.rgba, static_cast<std::ptrdiff_t>(config.output.u.RGBA.stride),
                                      w, h, channels, 1, 255, false},
                        nullptr);
}

// The decoding of a whole file's bytes at `eighths` / 8 of its size (a still picture; an
// animation's first frame always whole).
int decode(BMPIMAGE *bmp, const CodecsBytes &bytes, const char *name, CodecsMeta *meta, FILE *msg, int eighths = 8)
{
    CodecsInfo info;
    VP8StatusCode status;
    if (features_of(bytes, &info, &status)) return fail(msg, name, status_text(status));
    // Checked on the header's size, before any pixel buffer is allocated, so a small file
    // declaring a huge canvas costs little.
    if (!bmp_size_allowed(info.width, info.height, "WebP picture", msg)) return CODECS_TOO_LARGE;

    const WebPData data{bytes.data(), bytes.size()};
    const Demux demux(WebPDemux(&data));
    if (info.animated) {
        // An animation needs a demuxer that could be built, even when no metadata is wanted; a
        // still picture does not.
        if (!demux) return fail(msg, name, "damaged or cut short");
        if (int rr = read_first_frame(bmp, bytes, name, msg)) return rr;
    } else if (eighths < 8) {
        if (int rr = decode_still_scaled(bmp, bytes, info, eighths)) return rr;
    } else {
        // A still picture is decoded from its own chunk, also when the chunks after it are
        // damaged (the demultiplexer then gives nothing, and no metadata is kept).
        int w = 0, h = 0;
        const Pixels pixels(info.alpha ? WebPDecodeRGBA(bytes.data(), bytes.size(), &w, &h)
                                       : WebPDecodeRGB(bytes.data(), bytes.size(), &w, &h));
        // The decoded size must match the one that passed the limit check above.
        if (!pixels || w != info.width || h != info.height) return fail(msg, name, "damaged or cut short");
        const int channels = info.alpha ? 4 : 3;
        if (int rr = codecs_store(bmp, CodecsSamples{pixels.get(), std::ptrdiff_t{w} * channels, w, h, channels, 1, 255, false},
                                  msg))
            return rr;
    }
    // Filled last, so a failed decoding leaves the caller's meta as it was.
    if (meta) {
        if (demux) read_meta(demux.get(), meta);
        else *meta = CodecsMeta{};
    }
    return CODECS_OK;
}

} // namespace

int codecs_webp_read_meta(BMPIMAGE *bmp, const char *name, CodecsMeta *meta, FILE *msg)
{
    CodecsBytes bytes;
    if (int r = codecs_load(&bytes, name, INT64_MAX, "WebP", msg)) return r;
    return decode(bmp, bytes, name, meta, msg);
}

int codecs_webp_read_quiet(BMPIMAGE *bmp, FILE *file)
{
    CodecsBytes bytes;
    if (int r = bytes.read_stream(file)) return r;
    return decode(bmp, bytes, "", nullptr, nullptr);
}

int codecs_webp_meta(std::string_view bytes, CodecsMeta *meta)
{
    *meta = CodecsMeta{};
    const WebPData data{reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size()};
    const Demux demux(WebPDemux(&data));
    if (!demux) return CODECS_NOT_DECODED;
    read_meta(demux.get(), meta);
    return CODECS_OK;
}

int codecs_webp_read_scaled(BMPIMAGE *bmp, const char *name, int eighths)
{
    CodecsBytes bytes;
    if (int r = codecs_load(&bytes, name, INT64_MAX, "WebP", nullptr)) return r;
    // An eighths value outside 1 to 8 falls back to full size: 0 and 9 both become 8.
    return decode(bmp, bytes, "", nullptr, nullptr, eighths < 1 || eighths > 8 ? 8 : eighths);
}

int codecs_webp_read_quiet_scaled(BMPIMAGE *bmp, FILE *file, int eighths)
{
    CodecsBytes bytes;
    if (int r = bytes.read_stream(file)) return r;
    return decode(bmp, bytes, "", nullptr, nullptr, eighths < 1 || eighths > 8 ? 8 : eighths);
}

int codecs_webp_info(const char *name, int *width, int *height, int *bits, FILE *msg)
{
    CodecsInfo info;
    if (int r = codecs_webp_probe(name, &info, nullptr, msg)) return r;
    // The outputs are written only after a successful probe, and a caller may pass null for those
    // it does not need.
    if (width) *width = info.width;
    if (height) *height = info.height;
    if (bits) *bits = info.bits;
    return CODECS_OK;
}

int codecs_webp_read(BMPIMAGE *bmp, const char *name, FILE *msg) { return codecs_webp_read_meta(bmp, name, nullptr, msg); }

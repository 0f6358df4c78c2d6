#include "codecs/codecs_jxl.h"

#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "bmp/bmp_limits.h"
#include "codecs/codecs_libs.h"
#include "codecs/codecs_pixels.h"
#include "console/console.h"
#include "mem/zyq_mem.h"

namespace {

// The table of libjxl's entry points, once decode has found the library loaded.
const CodecsJxlLib &jxl() { return *codecs_jxl_lib(nullptr); }

struct DecoderDestroy {
    void operator()(JxlDecoder *d) const { jxl().JxlDecoderDestroy(d); }
};
struct RunnerDestroy {
    void operator()(void *r) const { jxl().JxlThreadParallelRunnerDestroy(r); }
};
using Decoder = std::unique_ptr<JxlDecoder, DecoderDestroy>;
using Runner = std::unique_ptr<void, RunnerDestroy>;

// The two ways a JPEG XL file begins: a bare codestream, and the container's signature box.
constexpr std::string_view kCodestreamStart{"\xff\x0a", 2};
constexpr std::string_view kContainerStart{"\0\0\0\x0cJXL \x0d\x0a\x87\x0a", 12};

// The size reading gives the decoder the file's first bytes, and more only while it asks:
// the basic information sits in the codestream's first bytes, after any boxes before it.
constexpr int64_t kHeaderBytes = 64 * 1024;

int fail(FILE *msg, const char *name, const char *why)
{
    nprintf(msg, "JPEG XL file %s can't be decoded: %s.\n", name, why);
    return CODECS_NOT_DECODED;
}

// A block from mem/, released at the end of its scope.
struct Block {
    unsigned char *data = nullptr;
    size_t size = 0;
    Block() = default;
    Block(const Block &) = delete;
    Block &operator=(const Block &) = delete;
    ~Block() { zyq_mem_free(&data, "codecs_jxl"); }
    bool alloc(size_t n)
    {
        zyq_mem_free(&data, "codecs_jxl");
        size = 0;
        if (n == 0 || n >= static_cast<size_t>(INT32_MAX) || !zyq_mem_alloc(&data, static_cast<int32_t>(n))) return false;
        size = n;
        return true;
    }
};

// The box being read (Exif or xml): its bytes grow while the decoder asks for more room.
struct MetaBox {
    std::string bytes;
    std::string *into = nullptr; // where its payload goes once it is read whole; null: none open
};

// Gives the decoder room for the rest of the open box (at `used` bytes so far).
bool box_room(JxlDecoder *dec, MetaBox *box, size_t used)
{
    const size_t next = box->bytes.size() < 4096 ? 4096 : box->bytes.size() * 2;
    if (next > CODECS_MAX_META_BYTES) return false;
    box->bytes.resize(next);
    return jxl().JxlDecoderSetBoxBuffer(dec, reinterpret_cast<uint8_t *>(box->bytes.data()) + used, next - used) ==
           JXL_DEC_SUCCESS;
}

// Ends the open box: what the decoder wrote is its payload.
void close_box(JxlDecoder *dec, MetaBox *box)
{
    if (!box->into) return;
    const size_t left = jxl().JxlDecoderReleaseBoxBuffer(dec);
    box->bytes.resize(box->bytes.size() - left);
    box->into->swap(box->bytes);
    box->bytes.clear();
    box->into = nullptr;
}

// Opens the box the decoder has come to when it is the first Exif box or the first xml box
// (XMP); its payload goes to *exif or *xmp. Boxes that cjxl compressed (brob) are read as the
// box they hold.
void open_box(JxlDecoder *dec, MetaBox *box, std::string *exif, bool *exif_seen, std::string *xmp, bool *xmp_seen)
{
    JxlBoxType type;
    if (jxl().JxlDecoderGetBoxType(dec, type, JXL_TRUE) != JXL_DEC_SUCCESS) return;
    const bool is_exif = std::memcmp(type, "Exif", 4) == 0;
    if (!is_exif && std::memcmp(type, "xml ", 4) != 0) return;
    bool *seen = is_exif ? exif_seen : xmp_seen;
    if (*seen) return;
    *seen = true;
    box->bytes.clear();
    box->into = is_exif ? exif : xmp;
    if (!box_room(dec, box, 0)) box->into = nullptr;
}

// The ICC profile the file carries: none when its colour is one of the encoded profiles
// (libjxl would otherwise make an ICC profile up for it).
std::string icc_of(const JxlDecoder *dec)
{
    JxlColorEncoding enc;
    if (jxl().JxlDecoderGetColorAsEncodedProfile(dec, nullptr, JXL_COLOR_PROFILE_TARGET_ORIGINAL, &enc) == JXL_DEC_SUCCESS)
        return {};
    size_t size = 0;
    if (jxl().JxlDecoderGetICCProfileSize(dec, nullptr, JXL_COLOR_PROFILE_TARGET_ORIGINAL, &size) != JXL_DEC_SUCCESS ||
        size == 0 || size > CODECS_MAX_META_BYTES)
        return {};
    std::string icc(size, '\0');
    if (jxl().JxlDecoderGetColorAsICCProfile(dec, nullptr, JXL_COLOR_PROFILE_TARGET_ORIGINAL,
                                       reinterpret_cast<uint8_t *>(icc.data()), size) != JXL_DEC_SUCCESS)
        return {};
    return icc;
}

void fill_info(const JxlBasicInfo &bi, CodecsInfo *info)
{
    // libjxl gives the coded size, before its turn: a quarter turn (orientations 5 to 8) swaps the sides shown.
    const bool swapped = bi.orientation >= JXL_ORIENT_TRANSPOSE;
    info->width = static_cast<int32_t>(swapped ? bi.ysize : bi.xsize);
    info->height = static_cast<int32_t>(swapped ? bi.xsize : bi.ysize);
    info->bits = 24;
    info->depth = static_cast<int32_t>(bi.bits_per_sample);
    info->alpha = bi.alpha_bits > 0;
    info->animated = bi.have_animation != 0;
}

// One run of the decoder over the file's bytes. With `bmp` null only the header (and with
// `meta` the Exif box before the codestream and the colour profile) is read.
int decode(std::string_view file, const char *name, BMPIMAGE *bmp, CodecsInfo *info, CodecsMeta *meta, FILE *msg)
{
    std::string_view why;
    if (!codecs_jxl_lib(&why)) return fail(msg, name, std::string(why).c_str());
    const auto *data = reinterpret_cast<const uint8_t *>(file.data());

    // A file that is not JPEG XL is told by its first bytes here: libjxl would also print its
    // own line on the standard error stream.
    const JxlSignature sig = jxl().JxlSignatureCheck(data, file.size());
    if (sig == JXL_SIG_NOT_ENOUGH_BYTES) return fail(msg, name, "the file is cut short");
    if (sig == JXL_SIG_INVALID) return fail(msg, name, "not a JPEG XL file");

    const Decoder dec(jxl().JxlDecoderCreate(nullptr));
    if (!dec) return fail(msg, name, "the decoder can't be made");
    Runner runner;
    if (bmp) {
        runner.reset(
            jxl().JxlThreadParallelRunnerCreate(nullptr, jxl().JxlThreadParallelRunnerDefaultNumWorkerThreads()));
        if (!runner ||
            jxl().JxlDecoderSetParallelRunner(dec.get(), jxl().JxlThreadParallelRunner, runner.get()) != JXL_DEC_SUCCESS)
            return fail(msg, name, "the decoder's threads can't be started");
    }
    int events = JXL_DEC_BASIC_INFO;
    if (meta) events |= JXL_DEC_COLOR_ENCODING | JXL_DEC_BOX;
    if (bmp) events |= JXL_DEC_FULL_IMAGE;
    if (jxl().JxlDecoderSubscribeEvents(dec.get(), events) != JXL_DEC_SUCCESS)
        return fail(msg, name, "the decoder refused its settings");
    jxl().JxlDecoderSetKeepOrientation(dec.get(), JXL_FALSE);
    jxl().JxlDecoderSetUnpremultiplyAlpha(dec.get(), JXL_TRUE);
    if (meta) jxl().JxlDecoderSetDecompressBoxes(dec.get(), JXL_TRUE);
    // The input is never closed: libjxl then asks for more where a file is cut short, rather
    // than failing with a line of its own on the standard error stream. Every box of a file
    // cjxl writes has its size, so the whole file is read without closing it.
    jxl().JxlDecoderSetInput(dec.get(), data, file.size());

    MetaBox box;
    std::string exif, xmp;
    bool exif_seen = false, xmp_seen = false;
    JxlBasicInfo bi{};
    bool have_info = false, have_colour = false;
    JxlPixelFormat format{3, JXL_TYPE_UINT8, JXL_LITTLE_ENDIAN, 0};
    Block pixels;
    for (;;) {
        const JxlDecoderStatus status = jxl().JxlDecoderProcessInput(dec.get());
        if (status == JXL_DEC_ERROR) return fail(msg, name, "damaged or not a JPEG XL file");
        if (status == JXL_DEC_NEED_MORE_INPUT) {
            // The end of the bytes: enough once the header (and the colour, for the metadata)
            // is in and no pixels are asked for; a box may follow in a longer file.
            if (have_info && !bmp && (!meta || have_colour)) break;
            return fail(msg, name, "the file is cut short");
        }
        if (status == JXL_DEC_SUCCESS) break;
        if (status == JXL_DEC_BOX) {
            close_box(dec.get(), &box);
            open_box(dec.get(), &box, &exif, &exif_seen, &xmp, &xmp_seen);
        } else if (status == JXL_DEC_BOX_NEED_MORE_OUTPUT) {
            const size_t used = box.bytes.size() - jxl().JxlDecoderReleaseBoxBuffer(dec.get());
            if (!box_room(dec.get(), &box, used)) return fail(msg, name, "a metadata box too large");
        } else if (status == JXL_DEC_BASIC_INFO) {
            if (jxl().JxlDecoderGetBasicInfo(dec.get(), &bi) != JXL_DEC_SUCCESS) return fail(msg, name, "damaged header");
            have_info = true;
            fill_info(bi, info);
            if (bmp && !bmp_size_allowed(info->width, info->height, "JPEG XL picture", msg)) return CODECS_TOO_LARGE;
            if (!bmp && !meta) break;
            format.num_channels = info->alpha ? 4 : 3;
            format.data_type = bi.bits_per_sample > 8 ? JXL_TYPE_UINT16 : JXL_TYPE_UINT8;
        } else if (status == JXL_DEC_COLOR_ENCODING) {
            close_box(dec.get(), &box);
            if (meta) meta->icc = icc_of(dec.get());
            have_colour = true;
            // cjxl puts the Exif box between the codestream's first part (its header) and the
            // frames: the reading goes on through the boxes (the frames are skipped, not decoded).
        } else if (status == JXL_DEC_NEED_IMAGE_OUT_BUFFER) {
            size_t size = 0;
            if (jxl().JxlDecoderImageOutBufferSize(dec.get(), &format, &size) != JXL_DEC_SUCCESS)
                return fail(msg, name, "no size for the pixels");
            if (!pixels.alloc(size)) {
                nprintf(msg, "Cannot allocate memory for %d x %d JPEG XL picture.\n", info->width, info->height);
                return CODECS_NO_MEMORY;
            }
            if (jxl().JxlDecoderSetImageOutBuffer(dec.get(), &format, pixels.data, pixels.size) != JXL_DEC_SUCCESS)
                return fail(msg, name, "the pixels can't be taken");
        } else if (status == JXL_DEC_FULL_IMAGE) {
            break; // the first frame (of an animation, the rest are not read)
        }
    }
    if (!have_info) return fail(msg, name, "no picture header");
    close_box(dec.get(), &box);
    if (bmp) {
        if (!pixels.data) return fail(msg, name, "no picture in the file");
        const int sample = format.data_type == JXL_TYPE_UINT16 ? 2 : 1;
        const CodecsSamples s{pixels.data,
                              std::ptrdiff_t{info->width} * format.num_channels * sample,
                              info->width,
                              info->height,
                              static_cast<int>(format.num_channels),
                              sample,
                              sample == 2 ? 65535u : 255u,
                              false};
        if (pixels.size < static_cast<size_t>(s.stride) * static_cast<size_t>(s.height))
            return fail(msg, name, "fewer pixels than its size");
        if (int rr = codecs_store(bmp, s, msg)) return rr;
    }
    if (meta) {
        meta->exif = exif.empty() ? std::string() : codecs_exif_after_offset(exif);
        meta->xmp.swap(xmp);
        meta->oriented = true;
    }
    return CODECS_OK;
}

// The file's bytes (the first only, for the size alone), then their decoding.
int load_and_decode(const char *name, BMPIMAGE *bmp, CodecsInfo *info, CodecsMeta *meta, FILE *msg)
{
    CodecsBytes bytes;
    if (int r = codecs_load(&bytes, name, bmp || meta ? INT64_MAX : kHeaderBytes, "JPEG XL", msg)) return r;
    return decode(bytes.view(), name, bmp, info, meta, msg);
}

} // namespace

bool codecs_is_jxl_head(std::string_view head)
{
    // Told without libjxl (the table of formats asks it of every file): its JxlSignatureCheck
    // says the same of these bytes.
    return head.starts_with(kCodestreamStart) || head.starts_with(kContainerStart);
}

int codecs_jxl_probe(const char *name, CodecsInfo *info, CodecsMeta *meta, FILE *msg)
{
    if (meta) *meta = CodecsMeta{};
    return load_and_decode(name, nullptr, info, meta, msg);
}

int codecs_jxl_read_meta(BMPIMAGE *bmp, const char *name, CodecsMeta *meta, FILE *msg)
{
    if (meta) *meta = CodecsMeta{};
    CodecsInfo info;
    return load_and_decode(name, bmp, &info, meta, msg);
}

int codecs_jxl_read_quiet(BMPIMAGE *bmp, FILE *file)
{
    CodecsBytes bytes;
    if (int r = bytes.read_stream(file)) return r;
    CodecsInfo info;
    return decode(bytes.view(), "", bmp, &info, nullptr, nullptr);
}

int codecs_jxl_meta(std::string_view bytes, CodecsMeta *meta)
{
    *meta = CodecsMeta{};
    CodecsInfo info;
    return decode(bytes, "", nullptr, &info, meta, nullptr);
}

int codecs_jxl_info(const char *name, int *width, int *height, int *bits, FILE *msg)
{
    CodecsInfo info;
    if (int r = codecs_jxl_probe(name, &info, nullptr, msg)) return r;
    if (width) *width = info.width;
    if (height) *height = info.height;
    if (bits) *bits = info.bits;
    return CODECS_OK;
}

int codecs_jxl_read(BMPIMAGE *bmp, const char *name, FILE *msg) { return codecs_jxl_read_meta(bmp, name, nullptr, msg); }

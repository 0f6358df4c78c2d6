// Today's photo formats: HEIC and AVIF (libheif), WebP (libwebp), JPEG XL (libjxl), read from
// files made by Debian's tools (heif-enc, cwebp, img2webp, cjxl, exiftool) and by libheif's own
// encoder where a tool can't write what a phone writes (a container turn over an EXIF orientation).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <libheif/heif.h>

#include "bmp/bmp.h"
#include "bmp/bmp_limits.h"
#include "codecs/codecs.h"
#include "codecs/codecs_heif.h"
#include "codecs/codecs_jxl.h"
#include "codecs/codecs_meta.h"
#include "codecs/codecs_webp.h"
#include "codecs/heif_boxes.h"
#include "exif/exif.h"
#include "platform/holders.h"
#include "support/fixtures.h"
#include "support/image_fixtures.h"
#include "support/testutil.h"

namespace {

using kt::MsgStream;
using kt::Record;
using namespace std::string_literals;

struct Rgb {
    int r, g, b;
};

constexpr int kW = 64, kH = 48;
// The four quarters of the source picture: top left, top right, bottom left, bottom right.
constexpr Rgb kRed{255, 0, 0}, kLime{0, 255, 0}, kBlue{0, 0, 255}, kYellow{255, 255, 0}, kWhite{255, 255, 255};

using Probe = int (*)(const char *, CodecsInfo *, CodecsMeta *, FILE *);
using Read = int (*)(BMPIMAGE *, const char *, CodecsMeta *, FILE *);

struct Format {
    const char *label; // as the messages name it
    Probe probe;
    Read read;
};
const Format kHeif{"HEIF", codecs_heif_probe, codecs_heif_read_meta};
const Format kAvif{"AVIF", codecs_heif_probe, codecs_heif_read_meta};
const Format kWebp{"WebP", codecs_webp_probe, codecs_webp_read_meta};
const Format kJxl{"JPEG XL", codecs_jxl_probe, codecs_jxl_read_meta};

constexpr const char *kProfile = "/usr/share/color/icc/ghostscript/a98.icc";

bool tool(const std::string &name, const std::vector<std::string> &args) { return kt::run_tool(name, args); }

// The fixtures, made once for the whole program in one folder.
class Codecs : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir_ = new kt::TempDir();
        const auto f = [](const char *n) { return dir_->file(n); };
        // The four-quarter picture as PNG and as a JPEG with a date taken, and one whose EXIF
        // says the camera was turned (orientation 6).
        ASSERT_TRUE(tool("convert", {"-size", "32x24", "xc:red", "xc:lime", "+append", "(", "-size", "32x24", "xc:blue",
                                     "xc:yellow", "+append", ")", "-append", "PNG24:" + f("quad.png")}));
        ASSERT_TRUE(tool("convert", {f("quad.png"), "-quality", "95", "-sampling-factor", "1x1", f("quad.jpg")}));
        ASSERT_TRUE(tool("exiftool", {"-q", "-overwrite_original", "-DateTimeOriginal=2024:05:06 07:08:09", f("quad.jpg")}));
        ASSERT_TRUE(tool("cp", {f("quad.jpg"), f("quad6.jpg")}));
        ASSERT_TRUE(tool("exiftool", {"-q", "-overwrite_original", "-Orientation#=6", f("quad6.jpg")}));
        ASSERT_TRUE(tool("heif-enc", {"-q", "95", "-p", "chroma=444", f("quad.jpg"), "-o", f("quad.heic")}));
        ASSERT_TRUE(tool("heif-enc", {"-A", "-q", "95", "-p", "chroma=422", f("quad.png"), "-o", f("quad.avif")}));
        ASSERT_TRUE(tool("cwebp", {"-quiet", "-q", "95", "-metadata", "exif", f("quad.jpg"), "-o", f("quad.webp")}));
        ASSERT_TRUE(tool("cwebp", {"-quiet", "-q", "95", "-metadata", "exif", f("quad6.jpg"), "-o", f("quad6.webp")}));
        ASSERT_TRUE(tool("cjxl", {"--quiet", f("quad.jpg"), f("quad.jxl")}));
        ASSERT_TRUE(tool("cjxl", {"--quiet", f("quad6.jpg"), f("quad6.jxl")}));
        // Transparency: opaque red, black at half alpha, fully transparent blue (x 0-19, 20-43, 44-63).
        ASSERT_TRUE(tool("convert", {"-size", "64x48", "xc:rgba(0,0,255,0)", "-fill", "red", "-draw", "rectangle 0,0 19,47",
                                     "-fill", "rgba(0,0,0,0.5)", "-draw", "rectangle 20,0 43,47", "PNG32:" + f("alpha.png")}));
        ASSERT_TRUE(tool("heif-enc", {"-q", "95", "-p", "chroma=444", f("alpha.png"), "-o", f("alpha.heic")}));
        ASSERT_TRUE(tool("cwebp", {"-quiet", "-q", "95", "-exact", f("alpha.png"), "-o", f("alpha.webp")}));
        ASSERT_TRUE(tool("cjxl", {"--quiet", "-d", "0", f("alpha.png"), f("alpha.jxl")}));
        // 10 bits a sample, from a 16-bit gradient (heif-enc's aom path takes 4:2:2 here).
        ASSERT_TRUE(tool("convert", {"-size", "64x48", "gradient:#203040-#e0c0a0", "-depth", "16", "PNG48:" + f("g16.png")}));
        ASSERT_TRUE(tool("heif-enc", {"-b", "10", "-q", "90", f("g16.png"), "-o", f("g10.heic")}));
        ASSERT_TRUE(tool("heif-enc", {"-A", "-b", "10", "-q", "90", "-p", "chroma=422", f("g16.png"), "-o", f("g10.avif")}));
        // A colour profile (Adobe RGB, from Ghostscript's profiles) kept by each encoder.
        ASSERT_TRUE(tool("convert", {f("quad.png"), "-profile", kProfile, "PNG24:" + f("icc.png")}));
        ASSERT_TRUE(tool("heif-enc", {"-q", "90", f("icc.png"), "-o", f("icc.heic")}));
        ASSERT_TRUE(tool("cwebp", {"-quiet", "-metadata", "icc", f("icc.png"), "-o", f("icc.webp")}));
        ASSERT_TRUE(tool("cjxl", {"--quiet", "-d", "0", f("icc.png"), f("icc.jxl")}));
        // An animation: a red frame, then a blue one.
        ASSERT_TRUE(tool("convert", {"-size", "64x48", "xc:red", "PNG24:" + f("red.png")}));
        ASSERT_TRUE(tool("convert", {"-size", "64x48", "xc:blue", "PNG24:" + f("blue.png")}));
        ASSERT_TRUE(tool("img2webp", {"-loop", "0", "-lossless", f("red.png"), "-d", "100", f("blue.png"), "-o", f("anim.webp")}));
    }
    static void TearDownTestSuite()
    {
        delete dir_;
        dir_ = nullptr;
    }
    static std::string file(const char *name) { return dir_->file(name); }
    static kt::TempDir *dir_;
};
kt::TempDir *Codecs::dir_ = nullptr;

// The colour at the middle of each quarter of the picture.
void expect_colour(const Record &rec, int x, int y, Rgb want, int tolerance, const std::string &what)
{
    EXPECT_NEAR(rec.colour(x, y, 0), want.r, tolerance) << what << " red at " << x << "," << y;
    EXPECT_NEAR(rec.colour(x, y, 1), want.g, tolerance) << what << " green at " << x << "," << y;
    EXPECT_NEAR(rec.colour(x, y, 2), want.b, tolerance) << what << " blue at " << x << "," << y;
}

void expect_quarters(const Record &rec, Rgb tl, Rgb tr, Rgb bl, Rgb br, int tolerance, const std::string &what)
{
    const int w = rec.bmp.width, h = rec.bmp.height;
    expect_colour(rec, w / 4, h / 4, tl, tolerance, what);
    expect_colour(rec, 3 * w / 4, h / 4, tr, tolerance, what);
    expect_colour(rec, w / 4, 3 * h / 4, bl, tolerance, what);
    expect_colour(rec, 3 * w / 4, 3 * h / 4, br, tolerance, what);
}

// Exactly one line of message, naming the format.
void expect_one_line(const std::string &text, const char *label)
{
    EXPECT_NE(text.find(label), std::string::npos) << text;
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n') << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
}

struct tm date_of(const std::string &tiff)
{
    EXIFINFO info{};
    EXPECT_EQ(exif_read_tiff(&info, tiff), 1) << "no date in an EXIF block of " << tiff.size() << " bytes";
    return info.date_taken;
}

void expect_taken(const std::string &tiff, const std::string &what)
{
    const struct tm t = date_of(tiff);
    EXPECT_EQ(t.tm_year + 1900, 2024) << what;
    EXPECT_EQ(t.tm_mon + 1, 5) << what;
    EXPECT_EQ(t.tm_mday, 6) << what;
    EXPECT_EQ(t.tm_hour, 7) << what;
    EXPECT_EQ(t.tm_min, 8) << what;
    EXPECT_EQ(t.tm_sec, 9) << what;
}

int orientation_of(const std::string &tiff)
{
    EXIFINFO info{};
    exif_read_tiff(&info, tiff);
    return info.orientation;
}

// ---- Decoding: size, colours, the size reading, in both record layouts ----

struct Case {
    const char *file;
    const Format *format;
    int tolerance;
};

TEST_F(Codecs, EachFormatDecodesThePictureItWasMadeFrom)
{
    const Case cases[] = {
        {"quad.heic", &kHeif, 24}, {"quad.avif", &kAvif, 24}, {"quad.webp", &kWebp, 24}, {"quad.jxl", &kJxl, 24}};
    for (const Case &c : cases) {
        for (int type : {BMP_TYPE_TOPDOWN, BMP_TYPE_WINDIB}) {
            SCOPED_TRACE(std::string(c.file) + (type == BMP_TYPE_WINDIB ? " (bottom-up)" : " (top-down)"));
            Record rec(type);
            MsgStream msg;
            CodecsMeta meta;
            ASSERT_EQ(c.format->read(rec.get(), file(c.file).c_str(), &meta, msg.get()), CODECS_OK) << msg.text();
            EXPECT_EQ(msg.text(), "");
            EXPECT_EQ(rec->width, kW);
            EXPECT_EQ(rec->height, kH);
            EXPECT_EQ(rec->bpp, 24);
            expect_quarters(rec, kRed, kLime, kBlue, kYellow, c.tolerance, c.file);

            CodecsInfo info;
            ASSERT_EQ(c.format->probe(file(c.file).c_str(), &info, nullptr, msg.get()), CODECS_OK) << msg.text();
            EXPECT_EQ(info.width, rec->width);
            EXPECT_EQ(info.height, rec->height);
            EXPECT_EQ(info.bits, 24);
            EXPECT_FALSE(info.alpha);
        }
    }
    // Decoding ahead of time: from an open file, saying nothing; the same pixels.
    const struct {
        const char *file;
        int (*quiet)(BMPIMAGE *, FILE *);
        Read read;
    } quiet[] = {{"quad.heic", codecs_heif_read_quiet, codecs_heif_read_meta},
                 {"quad.avif", codecs_heif_read_quiet, codecs_heif_read_meta},
                 {"quad.webp", codecs_webp_read_quiet, codecs_webp_read_meta},
                 {"quad.jxl", codecs_jxl_read_quiet, codecs_jxl_read_meta},
                 {"alpha.heic", codecs_heif_read_quiet, codecs_heif_read_meta}};
    for (const auto &q : quiet) {
        SCOPED_TRACE(q.file);
        Record ahead(BMP_TYPE_WINDIB), named(BMP_TYPE_WINDIB);
        const FileHandle fp = file_open(file(q.file).c_str(), "rb");
        ASSERT_TRUE(fp);
        ASSERT_EQ(q.quiet(ahead.get(), fp.get()), CODECS_OK);
        ASSERT_EQ(q.read(named.get(), file(q.file).c_str(), nullptr, nullptr), CODECS_OK);
        ASSERT_EQ(ahead->width, named->width);
        ASSERT_EQ(ahead->height, named->height);
        EXPECT_EQ(std::memcmp(ahead->data, named->data, static_cast<size_t>(bmp_needed_size(kW, kH, 24))), 0);
        const std::string garbage(500, 'g');
        const FileHandle bad(fmemopen(const_cast<char *>(garbage.data()), garbage.size(), "rb"));
        ASSERT_TRUE(bad);
        EXPECT_LT(q.quiet(ahead.get(), bad.get()), 0);
    }

    // The forms the table of formats names.
    int w = 0, h = 0, bits = 0;
    EXPECT_EQ(codecs_heif_info(file("quad.heic").c_str(), &w, &h, &bits, nullptr), 0);
    EXPECT_EQ(w * 1000 + h, kW * 1000 + kH);
    EXPECT_EQ(codecs_webp_info(file("quad.webp").c_str(), &w, &h, &bits, nullptr), 0);
    EXPECT_EQ(w * 1000 + h, kW * 1000 + kH);
    EXPECT_EQ(codecs_jxl_info(file("quad.jxl").c_str(), &w, &h, &bits, nullptr), 0);
    EXPECT_EQ(w * 1000 + h, kW * 1000 + kH);
    EXPECT_EQ(bits, 24);
    Record rec;
    EXPECT_EQ(codecs_heif_read(rec.get(), file("quad.avif").c_str(), nullptr), 0);
    EXPECT_EQ(codecs_webp_read(rec.get(), file("quad.webp").c_str(), nullptr), 0);
    EXPECT_EQ(codecs_jxl_read(rec.get(), file("quad.jxl").c_str(), nullptr), 0);
}

TEST_F(Codecs, RecognisedByTheirFirstBytes)
{
    const struct {
        const char *file;
        bool heif, webp, jxl;
        const char *heif_name;
    } cases[] = {{"quad.heic", true, false, false, "HEIF"}, {"quad.avif", true, false, false, "AVIF"},
                 {"quad.webp", false, true, false, "HEIF"}, {"quad.jxl", false, false, true, "HEIF"},
                 {"quad.jpg", false, false, false, "HEIF"}, {"quad.png", false, false, false, "HEIF"}};
    for (const auto &c : cases) {
        const std::string head = kt::read_file(file(c.file)).substr(0, 32);
        EXPECT_EQ(codecs_is_heif_head(head), c.heif) << c.file;
        EXPECT_EQ(codecs_is_webp_head(head), c.webp) << c.file;
        EXPECT_EQ(codecs_is_jxl_head(head), c.jxl) << c.file;
        EXPECT_STREQ(codecs_heif_format_name(head), c.heif_name) << c.file;
    }
}

// ---- Transparency over white ----

TEST_F(Codecs, TransparencyIsPutOverWhite)
{
    const Case cases[] = {{"alpha.heic", &kHeif, 16}, {"alpha.webp", &kWebp, 16}, {"alpha.jxl", &kJxl, 2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        CodecsInfo info;
        ASSERT_EQ(c.format->probe(file(c.file).c_str(), &info, nullptr, nullptr), CODECS_OK);
        EXPECT_TRUE(info.alpha);
        Record rec(BMP_TYPE_WINDIB);
        MsgStream msg;
        ASSERT_EQ(c.format->read(rec.get(), file(c.file).c_str(), nullptr, msg.get()), CODECS_OK) << msg.text();
        EXPECT_EQ(rec->bpp, 24);
        expect_colour(rec, 10, 24, kRed, c.tolerance, "opaque");
        // Black at half alpha (128 of 255) over white: 127.
        expect_colour(rec, 32, 24, Rgb{127, 127, 127}, c.tolerance, "half");
        expect_colour(rec, 54, 24, kWhite, c.tolerance, "transparent");
    }
}

// ---- 10 bits a sample: rounded to 8, not cut ----

// Each sample of the 10-bit picture as libheif decodes it, and the 8-bit value rounding gives.
std::vector<int> rounded_samples(const std::string &path, int *bits, int *differs_from_cut)
{
    heif_context *ctx = heif_context_alloc();
    std::unique_ptr<heif_context, void (*)(heif_context *)> hold(ctx, heif_context_free);
    std::vector<int> out;
    if (heif_context_read_from_file(ctx, path.c_str(), nullptr).code != heif_error_Ok) return out;
    heif_image_handle *h = nullptr;
    if (heif_context_get_primary_image_handle(ctx, &h).code != heif_error_Ok) return out;
    heif_image *img = nullptr;
    const heif_error err = heif_decode_image(h, &img, heif_colorspace_RGB, heif_chroma_interleaved_RRGGBB_LE, nullptr);
    heif_image_handle_release(h);
    if (err.code != heif_error_Ok) return out;
    *bits = heif_image_get_bits_per_pixel_range(img, heif_channel_interleaved);
    const int max = (1 << *bits) - 1;
    int stride = 0;
    const uint8_t *p = heif_image_get_plane_readonly(img, heif_channel_interleaved, &stride);
    *differs_from_cut = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW * 3; ++x) {
            const int v = p[y * stride + 2 * x] | (p[y * stride + 2 * x + 1] << 8);
            const int rounded = (v * 255 + max / 2) / max;
            *differs_from_cut += rounded != (v >> (*bits - 8));
            out.push_back(rounded);
        }
    heif_image_release(img);
    return out;
}

TEST_F(Codecs, TenBitSamplesAreRoundedToEight)
{
    const Case cases[] = {{"g10.heic", &kHeif, 0}, {"g10.avif", &kAvif, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        int bits = 0, differs = 0;
        const std::vector<int> want = rounded_samples(file(c.file), &bits, &differs);
        ASSERT_EQ(want.size(), size_t{kW * kH * 3});
        EXPECT_EQ(bits, 10);
        EXPECT_GT(differs, 0) << "no sample where rounding and cutting differ";
        CodecsInfo info;
        ASSERT_EQ(c.format->probe(file(c.file).c_str(), &info, nullptr, nullptr), CODECS_OK);
        EXPECT_EQ(info.depth, 10);
        for (int type : {BMP_TYPE_TOPDOWN, BMP_TYPE_WINDIB}) {
            Record rec(type);
            ASSERT_EQ(c.format->read(rec.get(), file(c.file).c_str(), nullptr, nullptr), CODECS_OK);
            int wrong = 0;
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x)
                    for (int k = 0; k < 3; ++k) wrong += rec.colour(x, y, k) != want[static_cast<size_t>((y * kW + x) * 3 + k)];
            EXPECT_EQ(wrong, 0) << "layout " << type;
            // And the gradient's ends are where the picture put them.
            expect_colour(rec, kW / 2, 0, Rgb{0x20, 0x30, 0x40}, 8, "top");
            expect_colour(rec, kW / 2, kH - 1, Rgb{0xe0, 0xc0, 0xa0}, 8, "bottom");
        }
    }
}

// ---- Phone-sized pictures: put into the record in bands, every row where it belongs ----

// Each sample of a file's primary image as libheif decodes it, brought to 8 bits with rounding;
// its size in `width` and `height`.
std::vector<int> libheif_samples(const std::string &path, int *width, int *height)
{
    heif_context *ctx = heif_context_alloc();
    std::unique_ptr<heif_context, void (*)(heif_context *)> hold(ctx, heif_context_free);
    std::vector<int> out;
    if (heif_context_read_from_file(ctx, path.c_str(), nullptr).code != heif_error_Ok) return out;
    heif_image_handle *h = nullptr;
    if (heif_context_get_primary_image_handle(ctx, &h).code != heif_error_Ok) return out;
    const bool wide = heif_image_handle_get_luma_bits_per_pixel(h) > 8;
    heif_image *img = nullptr;
    const heif_error err = heif_decode_image(
        h, &img, heif_colorspace_RGB, wide ? heif_chroma_interleaved_RRGGBB_LE : heif_chroma_interleaved_RGB, nullptr);
    heif_image_handle_release(h);
    if (err.code != heif_error_Ok) return out;
    *width = heif_image_get_width(img, heif_channel_interleaved);
    *height = heif_image_get_height(img, heif_channel_interleaved);
    const int max = (1 << heif_image_get_bits_per_pixel_range(img, heif_channel_interleaved)) - 1;
    int stride = 0;
    const uint8_t *p = heif_image_get_plane_readonly(img, heif_channel_interleaved, &stride);
    for (int y = 0; y < *height; ++y)
        for (int x = 0; x < *width * 3; ++x) {
            const uint8_t *at = p + y * stride + (wide ? 2 * x : x);
            const int v = wide ? at[0] | (at[1] << 8) : at[0];
            out.push_back(wide ? (v * 255 + max / 2) / max : v);
        }
    heif_image_release(img);
    return out;
}

TEST_F(Codecs, PhoneSizedPicturesAreStoredWholeInEitherLayout)
{
    // 1600 x 1200 (over the size the record is filled by several threads from), with detail
    // everywhere, in 8 and in 10 bits.
    const std::string png = file("wide.png"), png16 = file("wide16.png");
    ASSERT_TRUE(tool("convert", {"-size", "400x300", "-seed", "5", "plasma:fractal", "-resize", "1600x1200!", "PNG24:" + png}));
    ASSERT_TRUE(tool("convert", {png, "-depth", "16", "PNG48:" + png16}));
    ASSERT_TRUE(tool("heif-enc", {"-q", "80", png, "-o", file("wide.heic")}));
    ASSERT_TRUE(tool("heif-enc", {"-b", "10", "-q", "80", png16, "-o", file("wide10.heic")}));
    for (const char *name : {"wide.heic", "wide10.heic"}) {
        SCOPED_TRACE(name);
        int w = 0, h = 0;
        const std::vector<int> want = libheif_samples(file(name), &w, &h);
        ASSERT_EQ(w, 1600);
        ASSERT_EQ(h, 1200);
        ASSERT_EQ(want.size(), size_t{1600} * 1200 * 3);
        for (int type : {BMP_TYPE_TOPDOWN, BMP_TYPE_WINDIB})
            for (bool quiet : {false, true}) {
                Record rec(type);
                if (quiet) {
                    const FileHandle fp = file_open(file(name).c_str(), "rb");
                    ASSERT_EQ(codecs_heif_read_quiet(rec.get(), fp.get()), CODECS_OK);
                } else {
                    ASSERT_EQ(codecs_heif_read_meta(rec.get(), file(name).c_str(), nullptr, nullptr), CODECS_OK);
                }
                ASSERT_EQ(rec.bmp.width, w);
                ASSERT_EQ(rec.bmp.height, h);
                int64_t wrong = 0;
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x)
                        for (int k = 0; k < 3; ++k)
                            wrong += rec.colour(x, y, k) != want[static_cast<size_t>((y * w + x) * 3 + k)];
                EXPECT_EQ(wrong, 0) << "layout " << type << (quiet ? ", quiet" : "");
            }
    }
}

// ---- A grid: the primary image in tiles, assembled whole ----

// Big-endian numbers into a byte string, and ISO boxes.
void put(std::string *s, uint64_t v, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i) s->push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}
uint64_t get(const std::string &s, size_t at, int bytes)
{
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v = (v << 8) | static_cast<unsigned char>(s.at(at + static_cast<size_t>(i)));
    return v;
}
std::string box(const char *type, const std::string &body)
{
    std::string b;
    put(&b, body.size() + 8, 4);
    b += std::string(type, 4) + body;
    return b;
}
// The boxes in `s` from `at` to `end`: type and (start, size) of each.
struct Box {
    std::string type;
    size_t start, size;
};
std::vector<Box> boxes(const std::string &s, size_t at, size_t end)
{
    std::vector<Box> out;
    while (at + 8 <= end) {
        const auto size = static_cast<size_t>(get(s, at, 4));
        if (size < 8 || at + size > end) break;
        out.push_back({s.substr(at + 4, 4), at, size});
        at += size;
    }
    return out;
}

// Tiles of the size x265 codes whole (64 x 64: a smaller picture libheif would wrap in a grid of
// its own, for the padding), so that the grid is 128 x 128.
constexpr int kTile = 64, kGrid = 2 * kTile;

// Four tiles (red, lime, blue, yellow) encoded by libheif's encoder into one file.
bool write_tiles(const std::string &path)
{
    heif_context *ctx = heif_context_alloc();
    std::unique_ptr<heif_context, void (*)(heif_context *)> hold(ctx, heif_context_free);
    heif_encoder *enc = nullptr;
    if (heif_context_get_encoder_for_format(ctx, heif_compression_HEVC, &enc).code != heif_error_Ok) return false;
    std::unique_ptr<heif_encoder, void (*)(heif_encoder *)> hold_enc(enc, heif_encoder_release);
    heif_encoder_set_lossy_quality(enc, 95);
    heif_encoder_set_parameter(enc, "chroma", "444");
    for (Rgb c : {kRed, kLime, kBlue, kYellow}) {
        heif_image *img = nullptr;
        if (heif_image_create(kTile, kTile, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &img).code != heif_error_Ok)
            return false;
        std::unique_ptr<heif_image, void (*)(const heif_image *)> hold_img(img, heif_image_release);
        if (heif_image_add_plane(img, heif_channel_interleaved, kTile, kTile, 8).code != heif_error_Ok) return false;
        int stride = 0;
        uint8_t *p = heif_image_get_plane(img, heif_channel_interleaved, &stride);
        for (int y = 0; y < kTile; ++y)
            for (int x = 0; x < kTile; ++x) {
                uint8_t *q = p + y * stride + 3 * x;
                q[0] = static_cast<uint8_t>(c.r), q[1] = static_cast<uint8_t>(c.g), q[2] = static_cast<uint8_t>(c.b);
            }
        if (heif_context_encode_image(ctx, img, enc, nullptr, nullptr).code != heif_error_Ok) return false;
    }
    return heif_context_write_to_file(ctx, path.c_str()).code == heif_error_Ok;
}

// The four-tile file made into a 2 x 2 grid of 128 x 128 whose tiles are its four images, as a
// phone stores its photos (libheif 1.15 writes no grids): a grid item (its description in the
// meta box's idat), its dimg references, its ispe, and the item locations rewritten for the
// meta box's new size. With `no_offsets` the iloc box declares offsets of 11 bytes and indexes
// of 10, sizes libheif 1.15 reads as no bytes and 0, and writes none: each item then starts
// where its idat or the file does. With `through_iden` the primary image is an iden item made
// from the grid (the same picture, as a file may name it).
std::string make_grid(const std::string &tiles, int declared = kGrid, bool no_offsets = false, bool through_iden = false)
{
    const std::vector<Box> top = boxes(tiles, 0, tiles.size());
    std::string out;
    for (const Box &b : top) {
        if (b.type != "meta") {
            if (b.type == "ftyp") out += tiles.substr(b.start, b.size);
            continue;
        }
        const size_t body = b.start + 12; // after the full box's version and flags
        std::string hdlr, iinf, iprp, iloc_box;
        for (const Box &c : boxes(tiles, body, b.start + b.size)) {
            const std::string whole = tiles.substr(c.start, c.size);
            if (c.type == "hdlr") hdlr = whole;
            else if (c.type == "iinf") iinf = whole;
            else if (c.type == "iprp") iprp = whole;
            else if (c.type == "iloc") iloc_box = whole;
        }
        if (hdlr.empty() || iinf.empty() || iprp.empty() || iloc_box.empty()) return {};
        constexpr uint64_t grid_id = 100, iden_id = 101;
        // iinf (version 0: 16-bit count), with the grid's entry (and the iden's) added.
        const auto infe_of = [](uint64_t id, const char *type) {
            std::string infe;
            put(&infe, 0x02000000, 4);
            put(&infe, id, 2), put(&infe, 0, 2);
            infe += type;
            infe.push_back('\0');
            return box("infe", infe);
        };
        std::string iinf_body = iinf.substr(8, 4);
        put(&iinf_body, get(iinf, 12, 2) + (through_iden ? 2 : 1), 2);
        iinf_body += iinf.substr(14) + infe_of(grid_id, "grid") + (through_iden ? infe_of(iden_id, "iden") : "");
        // The tiles' item ids, in the order of their iloc entries (the order they were encoded).
        const int version = static_cast<int>(get(iloc_box, 8, 1));
        const int offset_size = static_cast<int>(get(iloc_box, 12, 1) >> 4), length_size = static_cast<int>(get(iloc_box, 12, 1) & 15);
        const int base_size = static_cast<int>(get(iloc_box, 13, 1) >> 4), index_size = version >= 1 ? static_cast<int>(get(iloc_box, 13, 1) & 15) : 0;
        if (version > 1) return {};
        size_t at = 14;
        const auto items = static_cast<size_t>(get(iloc_box, at, 2));
        at += 2;
        struct Extent {
            uint64_t offset, length;
        };
        struct Item {
            uint64_t id;
            std::vector<Extent> extents;
        };
        std::vector<Item> located;
        for (size_t i = 0; i < items; ++i) {
            Item item{get(iloc_box, at, 2), {}};
            at += 2;
            if (version == 1) at += 2; // construction method 0 (in the file)
            at += 2;                   // data reference index
            const uint64_t base = get(iloc_box, at, base_size);
            at += static_cast<size_t>(base_size);
            const auto count = static_cast<size_t>(get(iloc_box, at, 2));
            at += 2;
            for (size_t e = 0; e < count; ++e) {
                at += static_cast<size_t>(index_size);
                const uint64_t off = get(iloc_box, at, offset_size);
                at += static_cast<size_t>(offset_size);
                const uint64_t len = get(iloc_box, at, length_size);
                at += static_cast<size_t>(length_size);
                item.extents.push_back({base + off, len});
            }
            located.push_back(item);
        }
        if (located.size() != 4) return {};
        std::string dimg;
        put(&dimg, grid_id, 2), put(&dimg, 4, 2);
        for (const Item &item : located) put(&dimg, item.id, 2);
        std::string iref_body;
        put(&iref_body, 0, 4);
        iref_body += box("dimg", dimg);
        if (through_iden) {
            std::string from_iden;
            put(&from_iden, iden_id, 2), put(&from_iden, 1, 2), put(&from_iden, grid_id, 2);
            iref_body += box("dimg", from_iden);
        }
        // ipco gets the grid's ispe; ipma its entry (association to it, not essential).
        std::string ipco, ipma;
        for (const Box &c : boxes(iprp, 8, iprp.size())) {
            if (c.type == "ipco") ipco = iprp.substr(c.start, c.size);
            if (c.type == "ipma") ipma = iprp.substr(c.start, c.size);
        }
        if (ipco.empty() || ipma.empty()) return {};
        const size_t properties = boxes(ipco, 8, ipco.size()).size();
        std::string ispe;
        put(&ispe, 0, 4), put(&ispe, kGrid, 4), put(&ispe, kGrid, 4);
        const std::string ipco_new = box("ipco", ipco.substr(8) + box("ispe", ispe));
        const int ipma_version = static_cast<int>(get(ipma, 8, 1));
        const bool wide_index = (get(ipma, 11, 1) & 1) != 0;
        std::string ipma_body = ipma.substr(8, 4);
        put(&ipma_body, get(ipma, 12, 4) + (through_iden ? 2 : 1), 4);
        ipma_body += ipma.substr(16);
        for (uint64_t id : {grid_id, iden_id}) {
            if (id == iden_id && !through_iden) break;
            put(&ipma_body, id, ipma_version < 1 ? 2 : 4);
            put(&ipma_body, 1, 1);
            put(&ipma_body, properties + 1, wide_index ? 2 : 1);
        }
        const std::string iprp_new = box("iprp", ipco_new + box("ipma", ipma_body));
        // The grid's description: version 0, 16-bit sizes, 2 rows, 2 columns, 128 x 128.
        std::string grid;
        put(&grid, 0, 1), put(&grid, 0, 1), put(&grid, 1, 1), put(&grid, 1, 1), put(&grid, static_cast<uint64_t>(declared), 2), put(&grid, static_cast<uint64_t>(declared), 2);
        const std::string idat = box("idat", grid);
        std::string pitm;
        put(&pitm, 0, 4), put(&pitm, through_iden ? iden_id : grid_id, 2);
        // iloc version 1, 4-byte offsets and lengths, no base offset: the tiles in the file
        // (moved by the meta box's growth), the grid in the idat.
        const auto iloc_of = [&](uint64_t shift) {
            std::string l;
            put(&l, 0x01000000, 4);
            put(&l, no_offsets ? 0xB4 : 0x44, 1), put(&l, no_offsets ? 0x0A : 0x00, 1);
            put(&l, located.size() + (through_iden ? 2 : 1), 2);
            const auto extent = [&](uint64_t offset, uint64_t length) {
                if (!no_offsets) put(&l, offset, 4);
                put(&l, length, 4);
            };
            for (const Item &item : located) {
                put(&l, item.id, 2), put(&l, 0, 2), put(&l, 0, 2), put(&l, item.extents.size(), 2);
                for (const Extent &e : item.extents) extent(e.offset + shift, e.length);
            }
            put(&l, grid_id, 2), put(&l, 1, 2), put(&l, 0, 2), put(&l, 1, 2);
            extent(0, grid.size());
            // The iden item has no data of its own: an entry without extents.
            if (through_iden) put(&l, iden_id, 2), put(&l, 1, 2), put(&l, 0, 2), put(&l, 0, 2);
            return box("iloc", l);
        };
        const auto meta_of = [&](uint64_t shift) {
            std::string m;
            put(&m, 0, 4);
            m += hdlr + box("pitm", pitm) + iloc_of(shift) + box("iinf", iinf_body) + box("iref", iref_body) + iprp_new + idat;
            return box("meta", m);
        };
        const uint64_t growth = meta_of(0).size() - b.size;
        out += meta_of(growth);
    }
    for (const Box &b : top)
        if (b.type != "ftyp" && b.type != "meta") out += tiles.substr(b.start, b.size);
    return out;
}

TEST_F(Codecs, GridImageIsAssembledWhole)
{
    ASSERT_TRUE(write_tiles(file("tiles.heic")));
    const std::string grid = make_grid(kt::read_file(file("tiles.heic")));
    ASSERT_FALSE(grid.empty());
    ASSERT_TRUE(kt::write_file(file("grid.heic"), grid));
    CodecsInfo info;
    MsgStream msg;
    ASSERT_EQ(codecs_heif_probe(file("grid.heic").c_str(), &info, nullptr, msg.get()), CODECS_OK) << msg.text();
    EXPECT_EQ(info.width, kGrid);
    EXPECT_EQ(info.height, kGrid);
    Record rec(BMP_TYPE_WINDIB);
    ASSERT_EQ(codecs_heif_read_meta(rec.get(), file("grid.heic").c_str(), nullptr, msg.get()), CODECS_OK) << msg.text();
    EXPECT_EQ(rec->width, kGrid);
    EXPECT_EQ(rec->height, kGrid);
    expect_quarters(rec, kRed, kLime, kBlue, kYellow, 24, "grid");
    // The tiles' corners meet where the grid puts them.
    expect_colour(rec, 0, 0, kRed, 24, "grid corner");
    expect_colour(rec, kTile - 1, kTile - 1, kRed, 24, "grid middle");
    expect_colour(rec, kTile, kTile - 1, kLime, 24, "grid middle");
    expect_colour(rec, kTile - 1, kTile, kBlue, 24, "grid middle");
    expect_colour(rec, kGrid - 1, kGrid - 1, kYellow, 24, "grid corner");

    // A grid whose description claims 60,000 x 60,000 (its ispe still 128 x 128): libheif would
    // make the picture at that size; it is refused from the boxes before any decoding.
    ASSERT_TRUE(kt::write_file(file("huge-grid.heic"), make_grid(kt::read_file(file("tiles.heic")), 60000)));
    Record huge;
    MsgStream refused;
    EXPECT_EQ(codecs_heif_read_meta(huge.get(), file("huge-grid.heic").c_str(), nullptr, refused.get()), CODECS_TOO_LARGE);
    expect_one_line(refused.text(), "HEIF picture: 60000 x 60000 pixels is more than the limit");
    EXPECT_EQ(huge->data, nullptr);
    const FileHandle fp = file_open(file("huge-grid.heic").c_str(), "rb");
    ASSERT_TRUE(fp);
    EXPECT_EQ(codecs_heif_read_quiet(huge.get(), fp.get()), CODECS_TOO_LARGE);

    // The same with field sizes libheif reads as none (found by fuzzing: 836 bytes made libheif
    // allocate 2.5 GB): libheif still opens it and finds the grid's description; so must the
    // boxes' walk, or the size would go unchecked.
    const std::string odd = make_grid(kt::read_file(file("tiles.heic")), 30000, true);
    ASSERT_TRUE(kt::write_file(file("odd-grid.heic"), odd));
    MsgStream opened;
    ASSERT_EQ(codecs_heif_probe(file("odd-grid.heic").c_str(), &info, nullptr, opened.get()), CODECS_OK) << opened.text();
    EXPECT_EQ(info.width, kGrid);
    HeifSource odd_src;
    odd_src.bytes = odd;
    uint64_t cw = 0, ch = 0;
    ASSERT_TRUE(heif_declared_canvas(odd_src, &cw, &ch));
    EXPECT_EQ(cw, 30000u);
    EXPECT_EQ(ch, 30000u);
    Record odd_rec;
    MsgStream odd_refused;
    EXPECT_EQ(codecs_heif_read_meta(odd_rec.get(), file("odd-grid.heic").c_str(), nullptr, odd_refused.get()), CODECS_TOO_LARGE);
    expect_one_line(odd_refused.text(), "HEIF picture: 30000 x 30000 pixels is more than the limit");

    // A primary image that is the grid under another name (iden): libheif makes the grid's
    // canvas for it, so that canvas is checked too. At its own size it reads as the grid does.
    ASSERT_TRUE(kt::write_file(file("iden.heic"), make_grid(kt::read_file(file("tiles.heic")), kGrid, false, true)));
    Record iden;
    ASSERT_EQ(codecs_heif_read_meta(iden.get(), file("iden.heic").c_str(), nullptr, msg.get()), CODECS_OK) << msg.text();
    expect_quarters(iden, kRed, kLime, kBlue, kYellow, 24, "iden");
    ASSERT_TRUE(kt::write_file(file("huge-iden.heic"), make_grid(kt::read_file(file("tiles.heic")), 30000, false, true)));
    Record huge_iden;
    MsgStream iden_refused;
    EXPECT_EQ(codecs_heif_read_meta(huge_iden.get(), file("huge-iden.heic").c_str(), nullptr, iden_refused.get()),
              CODECS_TOO_LARGE);
    expect_one_line(iden_refused.text(), "HEIF picture: 30000 x 30000 pixels is more than the limit");
}

// ---- Turns ----

// A HEIC file written through libheif's encoder whose container turns the picture a quarter
// clockwise (irot) and whose EXIF block also says 6, as a phone writes it.
bool write_turned_heic(const std::string &path)
{
    heif_context *ctx = heif_context_alloc();
    std::unique_ptr<heif_context, void (*)(heif_context *)> hold(ctx, heif_context_free);
    heif_encoder *enc = nullptr;
    if (heif_context_get_encoder_for_format(ctx, heif_compression_HEVC, &enc).code != heif_error_Ok) return false;
    std::unique_ptr<heif_encoder, void (*)(heif_encoder *)> hold_enc(enc, heif_encoder_release);
    heif_encoder_set_lossy_quality(enc, 95);
    heif_encoder_set_parameter(enc, "chroma", "444");
    heif_image *img = nullptr;
    if (heif_image_create(kW, kH, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &img).code != heif_error_Ok)
        return false;
    std::unique_ptr<heif_image, void (*)(const heif_image *)> hold_img(img, heif_image_release);
    if (heif_image_add_plane(img, heif_channel_interleaved, kW, kH, 8).code != heif_error_Ok) return false;
    int stride = 0;
    uint8_t *p = heif_image_get_plane(img, heif_channel_interleaved, &stride);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const Rgb c = y < kH / 2 ? (x < kW / 2 ? kRed : kLime) : (x < kW / 2 ? kBlue : kYellow);
            uint8_t *q = p + y * stride + 3 * x;
            q[0] = static_cast<uint8_t>(c.r);
            q[1] = static_cast<uint8_t>(c.g);
            q[2] = static_cast<uint8_t>(c.b);
        }
    heif_encoding_options *options = heif_encoding_options_alloc();
    std::unique_ptr<heif_encoding_options, void (*)(heif_encoding_options *)> hold_opt(options, heif_encoding_options_free);
    options->image_orientation = heif_orientation_rotate_90_cw;
    heif_image_handle *handle = nullptr;
    if (heif_context_encode_image(ctx, img, enc, options, &handle).code != heif_error_Ok) return false;
    // A little-endian TIFF block: IFD0 with the orientation (6) and the Exif sub-directory's date.
    std::string tiff("II*\0\x08\0\0\0", 8);
    const auto u16 = [&](unsigned v) { tiff.push_back(static_cast<char>(v & 0xff)), tiff.push_back(static_cast<char>(v >> 8)); };
    const auto u32 = [&](unsigned v) { u16(v & 0xffff), u16(v >> 16); };
    u16(2);
    u16(0x0112), u16(3), u32(1), u16(6), u16(0);
    u16(0x8769), u16(4), u32(1), u32(8 + 2 + 24 + 4);
    u32(0);
    u16(1);
    u16(0x9003), u16(2), u32(20), u32(8 + 2 + 24 + 4 + 2 + 12 + 4);
    u32(0);
    tiff += std::string("2024:05:06 07:08:09\0", 20);
    const heif_error exif = heif_context_add_exif_metadata(ctx, handle, tiff.data(), static_cast<int>(tiff.size()));
    heif_image_handle_release(handle);
    return exif.code == heif_error_Ok && heif_context_write_to_file(ctx, path.c_str()).code == heif_error_Ok;
}

TEST_F(Codecs, HeifContainerTurnIsAppliedOnceOverItsExifOrientation)
{
    const std::string path = file("turned.heic");
    ASSERT_TRUE(write_turned_heic(path));
    CodecsInfo info;
    CodecsMeta probed;
    ASSERT_EQ(codecs_heif_probe(path.c_str(), &info, &probed, nullptr), CODECS_OK);
    EXPECT_EQ(info.width, kH);
    EXPECT_EQ(info.height, kW);
    Record rec;
    CodecsMeta meta;
    MsgStream msg;
    ASSERT_EQ(codecs_heif_read_meta(rec.get(), path.c_str(), &meta, msg.get()), CODECS_OK) << msg.text();
    EXPECT_EQ(rec->width, kH);
    EXPECT_EQ(rec->height, kW);
    // A quarter turn clockwise: the left column comes to the top.
    expect_quarters(rec, kBlue, kRed, kYellow, kLime, 24, "turned");
    // The EXIF block still says 6; the reader says it has turned the picture already.
    EXPECT_TRUE(meta.oriented);
    EXPECT_EQ(orientation_of(meta.exif), 6);
    expect_taken(meta.exif, "turned.heic");
    EXPECT_EQ(probed.exif, meta.exif);
}

// ---- HEIF's size and Exif item from its boxes, for gathering without libheif ----

TEST_F(Codecs, HeifSizeAndExifFromTheBoxesAreLibheifs)
{
    ASSERT_TRUE(write_turned_heic(file("turned.heic")));
    // libheif takes the properties in their order: its encoder's turned image is an item whose
    // irot comes before its ispe (the size shown); a phone's has the ispe (the coded size) first.
    // The same file with the two exchanged is turned as a phone's.
    std::string phone = kt::read_file(file("turned.heic"));
    const size_t ipma = phone.find("ipma");
    const size_t entry = phone.find("\x00\x02\x03\x03\x04"s, ipma); // item 2: irot (3), ispe (4)
    ASSERT_NE(ipma, std::string::npos);
    ASSERT_NE(entry, std::string::npos);
    std::swap(phone[entry + 3], phone[entry + 4]);
    ASSERT_TRUE(kt::write_file(file("phone-order.heic"), phone));
    ASSERT_TRUE(write_tiles(file("tiles.heic")));
    ASSERT_TRUE(kt::write_file(file("grid.heic"), make_grid(kt::read_file(file("tiles.heic")))));
    for (const char *name : {"quad.heic", "quad.avif", "alpha.heic", "g10.heic", "g10.avif", "icc.heic", "turned.heic",
                             "phone-order.heic", "grid.heic"}) {
        SCOPED_TRACE(name);
        const std::string path = file(name);
        CodecsInfo info;
        CodecsMeta probed;
        ASSERT_EQ(codecs_heif_probe(path.c_str(), &info, &probed, nullptr), CODECS_OK);
        // The boxes tell it themselves (libheif is not asked).
        const FileHandle fp = file_open(path.c_str(), "rb");
        HeifSource src;
        src.file = fp.get();
        uint64_t bw = 0, bh = 0;
        ASSERT_TRUE(heif_header_size(src, &bw, &bh));
        EXPECT_EQ(bw, static_cast<uint64_t>(info.width));
        EXPECT_EQ(bh, static_cast<uint64_t>(info.height));
        int w = 0, h = 0, bits = 0;
        ASSERT_EQ(codecs_heif_info(path.c_str(), &w, &h, &bits, nullptr), CODECS_OK);
        EXPECT_EQ(w, info.width);
        EXPECT_EQ(h, info.height);
        EXPECT_EQ(bits, 24);
        if (std::string(name) == "phone-order.heic") {
            EXPECT_EQ(w, kW) << "the ispe's 48 x 64, turned";
        }
        CodecsMeta cheap;
        ASSERT_EQ(codecs_heif_exif(path.c_str(), &cheap), CODECS_OK);
        EXPECT_EQ(cheap.exif, probed.exif);
        EXPECT_TRUE(cheap.oriented);
    }
    // The dates of those that have one, the turned HEIC's among them.
    CodecsMeta turned;
    ASSERT_EQ(codecs_heif_exif(file("turned.heic").c_str(), &turned), CODECS_OK);
    expect_taken(turned.exif, "turned.heic");
    // Cut inside its picture data, the file's boxes no longer tell: libheif reads it and says
    // what is wrong, as before.
    const std::string whole = kt::read_file(file("quad.heic"));
    ASSERT_TRUE(kt::write_file(file("cut-data.heic"), whole.substr(0, whole.size() - 1)));
    const FileHandle fp = file_open(file("cut-data.heic").c_str(), "rb");
    HeifSource src;
    src.file = fp.get();
    uint64_t bw = 0, bh = 0;
    EXPECT_FALSE(heif_header_size(src, &bw, &bh));
    std::string payload;
    EXPECT_FALSE(heif_header_exif(src, &payload));
    int w = 0, h = 0, bits = 0;
    CodecsInfo info;
    MsgStream by_info, by_probe;
    EXPECT_EQ(codecs_heif_info(file("cut-data.heic").c_str(), &w, &h, &bits, by_info.get()),
              codecs_heif_probe(file("cut-data.heic").c_str(), &info, nullptr, by_probe.get()));
    EXPECT_EQ(by_info.text(), by_probe.text());
    // Decoding it: from its file libheif finds the data missing when it opens it; read from
    // memory (the decoding ahead) libheif 1.15 would first allocate the length an item claims (a
    // few hundred bytes claiming gigabytes, found by fuzzing), so there the boxes refuse it
    // before libheif is asked. Either way the decoding fails, with one line where one is asked.
    EXPECT_TRUE(heif_items_outside(src));
    HeifSource whole_src;
    whole_src.bytes = whole;
    EXPECT_FALSE(heif_items_outside(whole_src));
    Record cut;
    MsgStream by_read;
    EXPECT_EQ(codecs_heif_read(cut.get(), file("cut-data.heic").c_str(), by_read.get()), CODECS_NOT_DECODED);
    const std::string said = by_read.text();
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    const FileHandle stream = file_open(file("cut-data.heic").c_str(), "rb");
    Record quiet;
    EXPECT_EQ(codecs_heif_read_quiet(quiet.get(), stream.get()), CODECS_NOT_DECODED);
    const FileHandle good = file_open(file("quad.heic").c_str(), "rb");
    Record again;
    EXPECT_EQ(codecs_heif_read_quiet(again.get(), good.get()), CODECS_OK);
}

TEST_F(Codecs, WebpExifOrientationIsReportedAndJxlIsTurnedByTheLibrary)
{
    // WebP: the pixels as stored, the EXIF orientation for the record reader to apply.
    Record webp;
    CodecsMeta wmeta;
    ASSERT_EQ(codecs_webp_read_meta(webp.get(), file("quad6.webp").c_str(), &wmeta, nullptr), CODECS_OK);
    EXPECT_EQ(webp->width, kW);
    EXPECT_FALSE(wmeta.oriented);
    EXPECT_EQ(orientation_of(wmeta.exif), 6);
    expect_quarters(webp, kRed, kLime, kBlue, kYellow, 24, "webp");
    // JPEG XL: cjxl keeps the orientation in the codestream and libjxl turns the picture.
    Record jxl;
    CodecsMeta jmeta;
    ASSERT_EQ(codecs_jxl_read_meta(jxl.get(), file("quad6.jxl").c_str(), &jmeta, nullptr), CODECS_OK);
    EXPECT_TRUE(jmeta.oriented);
    EXPECT_EQ(jxl->width, kH);
    EXPECT_EQ(jxl->height, kW);
    expect_quarters(jxl, kBlue, kRed, kYellow, kLime, 24, "jxl");
    CodecsInfo info;
    ASSERT_EQ(codecs_jxl_probe(file("quad6.jxl").c_str(), &info, nullptr, nullptr), CODECS_OK);
    EXPECT_EQ(info.width, kH);
    EXPECT_EQ(info.height, kW);
}

// ---- The date taken, from each container's EXIF block ----

TEST_F(Codecs, DateTakenIsReadFromEachContainersExif)
{
    const Case cases[] = {{"quad.heic", &kHeif, 0}, {"quad.webp", &kWebp, 0}, {"quad.jxl", &kJxl, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        CodecsInfo info;
        CodecsMeta probed, decoded;
        ASSERT_EQ(c.format->probe(file(c.file).c_str(), &info, &probed, nullptr), CODECS_OK);
        expect_taken(probed.exif, c.file);
        Record rec;
        ASSERT_EQ(c.format->read(rec.get(), file(c.file).c_str(), &decoded, nullptr), CODECS_OK);
        EXPECT_EQ(decoded.exif, probed.exif);
        EXPECT_EQ(orientation_of(decoded.exif), 0);
    }
}

TEST(ExifTiff, BlocksOfEitherByteOrderAndDamagedOnes)
{
    // The JPEG's own EXIF block, as exiftool writes it, read as bytes.
    kt::TempDir dir;
    const std::string jpg = dir.file("a.jpg");
    ASSERT_TRUE(kt::run_tool("convert", {"-size", "8x8", "xc:gray", jpg}));
    ASSERT_TRUE(kt::run_tool("exiftool", {"-q", "-overwrite_original", "-DateTimeOriginal=2024:05:06 07:08:09",
                                          "-Orientation#=8", "-ExifByteOrder=Big-endian", jpg}));
    std::string tiff;
    ASSERT_TRUE(kt::run_tool("exiftool", {"-b", "-exif", jpg}, {}, &tiff));
    ASSERT_EQ(tiff.substr(0, 2), "MM");
    expect_taken(tiff, "big-endian");
    EXPECT_EQ(orientation_of(tiff), 8);
    expect_taken("Exif\0\0"s + tiff, "after Exif\\0\\0");
    // Cut anywhere, or not TIFF at all: no date, nothing read outside the bytes.
    for (size_t n = 0; n < tiff.size(); n += 7) {
        EXIFINFO info{};
        const std::string cut = tiff.substr(0, n);
        EXPECT_EQ(exif_read_tiff(&info, cut), 0) << n;
    }
    EXIFINFO info{};
    EXPECT_EQ(exif_read_tiff(&info, "II*\0\xff\xff\xff\xff"s), 0);
    EXPECT_EQ(exif_read_tiff(&info, "not a TIFF block"), 0);
}

// ---- The colour profile, kept with the picture ----

TEST_F(Codecs, EmbeddedColourProfileIsKept)
{
    const std::string profile = kt::read_file(kProfile);
    ASSERT_GT(profile.size(), 128u);
    const Case with[] = {{"icc.heic", &kHeif, 0}, {"icc.webp", &kWebp, 0}, {"icc.jxl", &kJxl, 0}};
    for (const Case &c : with) {
        SCOPED_TRACE(c.file);
        CodecsInfo info;
        CodecsMeta probed, decoded;
        ASSERT_EQ(c.format->probe(file(c.file).c_str(), &info, &probed, nullptr), CODECS_OK);
        Record rec;
        ASSERT_EQ(c.format->read(rec.get(), file(c.file).c_str(), &decoded, nullptr), CODECS_OK);
        EXPECT_EQ(probed.icc, profile);
        EXPECT_EQ(decoded.icc, profile);
    }
    const Case without[] = {{"quad.heic", &kHeif, 0}, {"quad.webp", &kWebp, 0}, {"quad.jxl", &kJxl, 0}};
    for (const Case &c : without) {
        CodecsInfo info;
        CodecsMeta meta;
        ASSERT_EQ(c.format->probe(file(c.file).c_str(), &info, &meta, nullptr), CODECS_OK) << c.file;
        EXPECT_EQ(meta.icc, "") << c.file;
    }
}

// What the copies carry: EXIF, XMP and profile read from the container alone, for any format
// the first bytes tell; the profile also by itself, for the colours.
TEST_F(Codecs, ContainerMetadataIsReadWithoutDecodingForEveryFormat)
{
    const std::string profile = kt::read_file(kProfile);
    for (const char *name : {"icc.heic", "icc.webp", "icc.jxl"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(codecs_icc_profile(file(name).c_str()), profile);
    }
    for (const char *name : {"quad.heic", "quad.avif", "quad.webp", "quad.jxl", "quad.jpg", "quad.png", "missing.heic"})
        EXPECT_EQ(codecs_icc_profile(file(name).c_str()), "") << name;
    for (const char *name : {"quad.heic", "quad.webp", "quad.jxl"}) {
        SCOPED_TRACE(name);
        const std::string bytes = kt::read_file(file(name));
        ASSERT_TRUE(codecs_is_photo_head(bytes));
        CodecsMeta meta;
        ASSERT_EQ(codecs_meta_of_bytes(bytes, &meta), CODECS_OK);
        expect_taken(meta.exif, name);
        // A file cut short: whatever is read of it, no crash and no block beyond its bytes.
        for (size_t n : {size_t{12}, bytes.size() / 3, bytes.size() - 1}) {
            CodecsMeta cut;
            const int r = codecs_meta_of_bytes(std::string_view(bytes).substr(0, n), &cut);
            EXPECT_TRUE(r == CODECS_OK || r == CODECS_NOT_DECODED) << n;
            EXPECT_LE(cut.exif.size(), n) << n;
        }
    }
    CodecsMeta none;
    EXPECT_FALSE(codecs_is_photo_head(kt::read_file(file("quad.jpg"))));
    EXPECT_EQ(codecs_meta_of_bytes(kt::read_file(file("quad.jpg")), &none), CODECS_NOT_DECODED);
}

// ---- Animations: the first frame ----

TEST_F(Codecs, AnimatedWebpGivesItsFirstFrame)
{
    CodecsInfo info;
    ASSERT_EQ(codecs_webp_probe(file("anim.webp").c_str(), &info, nullptr, nullptr), CODECS_OK);
    EXPECT_TRUE(info.animated);
    Record rec;
    MsgStream msg;
    ASSERT_EQ(codecs_webp_read_meta(rec.get(), file("anim.webp").c_str(), nullptr, msg.get()), CODECS_OK) << msg.text();
    EXPECT_EQ(rec->width, kW);
    EXPECT_EQ(rec->height, kH);
    expect_quarters(rec, kRed, kRed, kRed, kRed, 0, "first frame");
}

// ---- Files the libraries can't decode, and the pixel limit ----

TEST_F(Codecs, DamagedFilesGiveOneLineNamingTheFormat)
{
    const Case cases[] = {{"quad.heic", &kHeif, 0}, {"quad.avif", &kAvif, 0}, {"quad.webp", &kWebp, 0},
                          {"quad.jxl", &kJxl, 0}, {"anim.webp", &kWebp, 0}, {"alpha.jxl", &kJxl, 0}};
    for (const Case &c : cases) {
        const std::string whole = kt::read_file(file(c.file));
        const std::string name = std::string("cut-") + c.file;
        for (size_t keep : {whole.size() / 2, whole.size() - 1, size_t{40}, size_t{12}, size_t{0}}) {
            SCOPED_TRACE(name + " cut to " + std::to_string(keep));
            ASSERT_TRUE(kt::write_file(file(name.c_str()), whole.substr(0, keep)));
            Record rec;
            MsgStream msg;
            CodecsMeta meta;
            const int r = c.format->read(rec.get(), file(name.c_str()).c_str(), &meta, msg.get());
            // A WebP or JPEG XL file that lacks only its last byte may still decode whole.
            if (keep == whole.size() - 1 && r == CODECS_OK) continue;
            EXPECT_EQ(r, CODECS_NOT_DECODED);
            expect_one_line(msg.text(), keep < 12 && c.format == &kAvif ? "HEIF" : c.format->label);
            EXPECT_EQ(rec->data, nullptr);
        }
    }
    // Not of the format at all, and no file.
    for (const Format *f : {&kHeif, &kWebp, &kJxl}) {
        SCOPED_TRACE(f->label);
        ASSERT_TRUE(kt::write_file(file("garbage"), std::string(3000, 'x')));
        Record rec;
        CodecsInfo info;
        MsgStream a, b, c;
        EXPECT_EQ(f->read(rec.get(), file("garbage").c_str(), nullptr, a.get()), CODECS_NOT_DECODED);
        expect_one_line(a.text(), f->label);
        EXPECT_EQ(f->probe(file("garbage").c_str(), &info, nullptr, b.get()), CODECS_NOT_DECODED);
        expect_one_line(b.text(), f->label);
        EXPECT_EQ(f->read(rec.get(), file("missing").c_str(), nullptr, c.get()), CODECS_CANNOT_OPEN);
        expect_one_line(c.text(), f->label);
    }
}

TEST_F(Codecs, PicturesBeyondThePixelLimitAreRefusedBeforeDecoding)
{
    struct LimitScope {
        explicit LimitScope(int64_t pixels) { bmp_set_max_pixels(pixels); }
        ~LimitScope() { bmp_set_max_pixels(0); }
    } limit(kW * kH - 1);
    const Case cases[] = {{"quad.heic", &kHeif, 0}, {"quad.avif", &kAvif, 0}, {"quad.webp", &kWebp, 0},
                          {"quad.jxl", &kJxl, 0}, {"anim.webp", &kWebp, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        Record rec;
        MsgStream msg;
        EXPECT_EQ(c.format->read(rec.get(), file(c.file).c_str(), nullptr, msg.get()), CODECS_TOO_LARGE);
        expect_one_line(msg.text(), "64 x 48 pixels is more than the limit");
        EXPECT_NE(msg.text().find(c.format->label), std::string::npos) << msg.text();
        EXPECT_EQ(rec->data, nullptr);
        // The size reading still tells the size.
        CodecsInfo info;
        EXPECT_EQ(c.format->probe(file(c.file).c_str(), &info, nullptr, nullptr), CODECS_OK);
        EXPECT_EQ(info.width, kW);
    }
}

// A HEIF file whose header claims 100,000 x 100,000 pixels (its ispe boxes rewritten) is refused
// from its header, before any decoding buffer.
TEST_F(Codecs, HeifClaimingTenGigapixelsIsRefused)
{
    std::string bytes = kt::read_file(file("quad.heic"));
    int patched = 0;
    for (size_t at = bytes.find("ispe"); at != std::string::npos; at = bytes.find("ispe", at + 4)) {
        const char big[4] = {0x00, 0x01, static_cast<char>(0x86), static_cast<char>(0xA0)}; // 100000
        if (at + 16 > bytes.size()) break;
        bytes.replace(at + 8, 4, big, 4);
        bytes.replace(at + 12, 4, big, 4);
        ++patched;
    }
    ASSERT_GT(patched, 0);
    ASSERT_TRUE(kt::write_file(file("huge.heic"), bytes));
    Record rec;
    MsgStream msg;
    const int r = codecs_heif_read_meta(rec.get(), file("huge.heic").c_str(), nullptr, msg.get());
    EXPECT_TRUE(r == CODECS_TOO_LARGE || r == CODECS_NOT_DECODED) << r;
    expect_one_line(msg.text(), "HEIF");
    EXPECT_EQ(rec->data, nullptr);
}

} // namespace

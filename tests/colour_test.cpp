// Colour management (colour/): the profile a picture file holds, read from JPEG segments, a
// PNG's iCCP chunk and a WebP's container, and pixels converted with Little CMS; then the
// programs as processes against Little CMS's own jpgicc: kadrex-export --srgb, the copy that
// keeps its profile and pixel values, and the album's copies. Profiles come from Ghostscript's
// bundled set (an Adobe RGB (1998)-compatible a98.icc, a CMYK one) or are made here with
// Little CMS.
#include <gtest/gtest.h>

#include <lcms2.h>

#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bmp/bmp.h"
#include "bmp/bmp_write.h"
#include "colour/colour_convert.h"
#include "colour/colour_profile.h"
#include "support/image_fixtures.h"
#include "support/testutil.h"

namespace {

constexpr const char *kA98 = "/usr/share/color/icc/ghostscript/a98.icc";
constexpr const char *kCmyk = "/usr/share/color/icc/ghostscript/default_cmyk.icc";

// A profile made by Little CMS, saved to bytes.
std::string saved(cmsHPROFILE p)
{
    std::string out;
    cmsUInt32Number size = 0;
    if (p && cmsSaveProfileToMem(p, nullptr, &size)) {
        out.assign(size, '\0');
        if (!cmsSaveProfileToMem(p, out.data(), &size)) out.clear();
    }
    if (p) cmsCloseProfile(p);
    return out;
}

// An RGB profile with sRGB's primaries and a plain gamma of `gamma`.
std::string gamma_profile(double gamma)
{
    const cmsCIExyY white = {0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
    cmsToneCurve *curve = cmsBuildGamma(nullptr, gamma);
    cmsToneCurve *curves[3] = {curve, curve, curve};
    cmsHPROFILE p = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(curve);
    return saved(p);
}

// A grey profile of a plain gamma.
std::string grey_profile(double gamma)
{
    cmsToneCurve *curve = cmsBuildGamma(nullptr, gamma);
    cmsHPROFILE p = cmsCreateGrayProfile(cmsD50_xyY(), curve);
    cmsFreeToneCurve(curve);
    return saved(p);
}

// A smooth picture with saturated colours (where Adobe RGB and sRGB differ most), `w` x `h`.
void photo_row(int w, int h, int y, unsigned char *row)
{
    for (int x = 0; x < w; ++x) {
        const double u = double(x) / (w - 1), v = double(y) / (h - 1);
        row[3 * x] = static_cast<unsigned char>(std::lround(255 * u));
        row[3 * x + 1] = static_cast<unsigned char>(std::lround(255 * (1 - u) * (0.3 + 0.7 * v)));
        row[3 * x + 2] = static_cast<unsigned char>(std::lround(255 * v * (1 - 0.5 * u)));
    }
}

std::string make_photo(const kt::TempDir &dir, const std::string &name, int w, int h)
{
    kt::JpegDesc d;
    d.width = w;
    d.height = h;
    d.quality = 95;
    d.rows = [w, h](int y, unsigned char *row) { photo_row(w, h, y, row); };
    const std::string path = dir.file(name);
    EXPECT_TRUE(kt::make_jpeg(path, d));
    return path;
}

// A copy of `plain` with the profile `icc_file` embedded by exiftool (the scan untouched).
std::string with_profile(const kt::TempDir &dir, const std::string &plain, const std::string &icc_file,
                         const std::string &name)
{
    const std::string out = dir.file(name);
    const kt::ProcResult r = kt::run_program({"/usr/bin/exiftool", "-q", "-o", out, "-ICC_Profile<=" + icc_file, plain});
    EXPECT_EQ(r.status, 0) << r.err;
    return out;
}

kt::Pnm decoded(const std::string &path)
{
    std::string ppm;
    kt::run_tool("convert", {path, "-depth", "8", "ppm:-"}, {}, &ppm);
    return kt::parse_pnm(ppm);
}

// The mean difference of two pictures of one size, in levels; a large number for sizes apart.
double mean_difference(const kt::Pnm &a, const kt::Pnm &b)
{
    if (a.width != b.width || a.height != b.height || a.channels != b.channels || a.samples.empty()) return 1e9;
    double sum = 0;
    for (size_t i = 0; i < a.samples.size(); ++i) sum += std::fabs(double(a.samples[i]) - double(b.samples[i]));
    return sum / double(a.samples.size());
}

std::string profile_of(const std::string &path)
{
    return kt::run_program({"/usr/bin/exiftool", "-icc_profile", "-b", path}).out;
}

// `icc` with every tag of its table (the count at byte 128, then 12 bytes a tag: signature,
// offset, size) placed beyond the profile's end.
std::string tags_outside(std::string icc)
{
    const auto *b = reinterpret_cast<const unsigned char *>(icc.data());
    const uint32_t count = uint32_t{b[128]} << 24 | uint32_t{b[129]} << 16 | uint32_t{b[130]} << 8 | b[131];
    for (uint32_t i = 0; i < count && 132 + 12 * i + 12 <= icc.size(); ++i) icc.replace(132 + 12 * i + 4, 4, "\x7f\xff\xff\x00", 4);
    return icc;
}

// A JPEG whose APP2 segments are `chunks`, each given its ICC_PROFILE head with its number and count.
std::string jpeg_with_chunks(const kt::TempDir &dir, const std::vector<std::pair<std::pair<int, int>, std::string>> &chunks)
{
    kt::JpegDesc d;
    for (const auto &[numbers, body] : chunks) {
        std::string seg("ICC_PROFILE\0", 12);
        seg += static_cast<char>(numbers.first);
        seg += static_cast<char>(numbers.second);
        d.markers.push_back({0xE2, seg + body});
    }
    const std::string path = dir.file("chunks.jpg");
    EXPECT_TRUE(kt::make_jpeg(path, d));
    return path;
}

// The test picture of 17 x 5 pixels (kt::pixel) into `r`, in its layout.
void picture24(BmpRecord &r)
{
    bmp_set_picture(&r.bmp, 17, 5, false);
    EXPECT_EQ(bmp_alloc(&r.bmp), 1);
    const int stride = bmp_bytewidth(&r.bmp);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 17; ++x)
            for (int c = 0; c < 3; ++c) r.bmp.data[y * stride + 3 * x + c] = kt::pixel(x, y, c);
}

} // namespace

TEST(ColourSource, AJpegsChunksAreJoinedInTheirNumbersOrderAndABrokenSetIsTold)
{
    const std::string a98 = kt::read_file(kA98);
    ASSERT_GT(a98.size(), 300u);
    const std::string p1 = a98.substr(0, 100), p2 = a98.substr(100, 100), p3 = a98.substr(200);
    struct Case {
        const char *what;
        std::vector<std::pair<std::pair<int, int>, std::string>> chunks;
        bool whole;
    };
    const Case cases[] = {
        {"one chunk", {{{1, 1}, a98}}, true},
        {"three in order", {{{1, 3}, p1}, {{2, 3}, p2}, {{3, 3}, p3}}, true},
        {"three out of order", {{{3, 3}, p3}, {{1, 3}, p1}, {{2, 3}, p2}}, true},
        {"one missing", {{{1, 3}, p1}, {{3, 3}, p3}}, false},
        {"one twice", {{{1, 3}, p1}, {{2, 3}, p2}, {{2, 3}, p2}, {{3, 3}, p3}}, false},
        {"counts differ", {{{1, 3}, p1}, {{2, 2}, p2}, {{3, 3}, p3}}, false},
        {"number 0", {{{0, 1}, a98}}, false},
        {"shorter than its header says", {{{1, 1}, a98.substr(0, a98.size() - 1)}}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        kt::TempDir dir;
        const ColourSource s = colour_source_of_file(jpeg_with_chunks(dir, c.chunks).c_str());
        EXPECT_EQ(s.icc, c.whole ? a98 : std::string());
        EXPECT_EQ(s.problem, c.whole ? COLOUR_SOURCE_OK : COLOUR_SOURCE_INCOMPLETE);
    }
    kt::TempDir dir;
    const ColourSource none = colour_source_of_file(make_photo(dir, "none.jpg", 16, 16).c_str());
    EXPECT_TRUE(none.icc.empty());
    EXPECT_EQ(none.problem, COLOUR_SOURCE_OK);
}

TEST(ColourSource, APngsAndAWebPsProfileAsImageMagickAndCwebpWroteThem)
{
    kt::TempDir dir;
    const std::string a98 = kt::read_file(kA98);
    const std::string png = dir.file("a98.png"), webp = dir.file("a98.webp");
    ASSERT_TRUE(kt::run_tool("convert", {make_photo(dir, "p.jpg", 32, 24), "-profile", kA98, png}));
    EXPECT_EQ(colour_source_of_file(png.c_str()).icc, a98);
    ASSERT_TRUE(kt::run_tool("cwebp", {"-quiet", "-metadata", "icc", png, "-o", webp}));
    EXPECT_EQ(colour_source_of_file(webp.c_str()).icc, a98);

    // Our own PNG writer's iCCP chunk reads back; a damaged compressed profile is told.
    BmpRecord r;
    picture24(r);
    const std::string ours = dir.file("ours.png");
    {
        FILE *f = std::fopen(ours.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(bmp_write_png_stream(&r.bmp, f, a98), BMP_WRITE_OK);
        std::fclose(f);
    }
    EXPECT_EQ(colour_source_of_file(ours.c_str()).icc, a98);
    std::string bytes = kt::read_file(ours);
    const size_t at = bytes.find("iCCP");
    ASSERT_NE(at, std::string::npos);
    bytes[at + 4 + 12 + 2 + 20] ^= 0x55; // inside the zlib stream, after the name and method
    ASSERT_TRUE(kt::write_file(ours, bytes));
    const ColourSource damaged = colour_source_of_file(ours.c_str());
    EXPECT_TRUE(damaged.icc.empty());
    EXPECT_EQ(damaged.problem, COLOUR_SOURCE_UNREADABLE);
}

TEST(ColourConvert, AProfileThatCantBeUsedLeavesThePixelsAsTheyAreWithAWarning)
{
    const std::string a98 = kt::read_file(kA98);
    const std::string bad_tag = tags_outside(a98);
    struct Case {
        const char *what;
        std::string icc;
    };
    const Case cases[] = {
        {"not a profile", std::string(200, 'x')},
        {"cut short", a98.substr(0, 130)},
        {"its tags out of range", bad_tag},
        {"CMYK for RGB pixels", kt::read_file(kCmyk)},
        {"an abstract profile", saved(cmsCreateBCHSWabstractProfile(9, 0, 1, 0, 0, 5000, 5000))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ColourTransforms cache;
        BmpRecord r, before;
        picture24(r);
        picture24(before);
        std::string warning;
        EXPECT_EQ(colour_convert(&cache, c.icc, {}, &r.bmp, &warning), COLOUR_REFUSED);
        EXPECT_NE(warning.find("colour profile can't be used"), std::string::npos) << warning;
        EXPECT_EQ(std::memcmp(r.bmp.data, before.bmp.data, static_cast<size_t>(bmp_bytewidth(&r.bmp)) * 5), 0);
    }
}

TEST(ColourConvert, PixelsOfBothLayoutsAndPalettesConvertAsLittleCmsDoesThem)
{
    // Linear light (gamma 1) into sRGB: 0.5 becomes sRGB's 188.
    const std::string linear = gamma_profile(1.0);
    ColourTransforms cache;
    BmpRecord top, bottom(BMP_TYPE_WINDIB);
    picture24(top);
    picture24(bottom);
    std::string warning;
    ASSERT_EQ(colour_convert(&cache, linear, {}, &top.bmp, &warning), COLOUR_CONVERTED) << warning;
    ASSERT_EQ(colour_convert(&cache, linear, {}, &bottom.bmp, &warning), COLOUR_CONVERTED) << warning;
    EXPECT_EQ(cache.made(), 2); // one for each layout
    // Little CMS's own transform of the same pixels, as R, G, B.
    cmsHPROFILE from = cmsOpenProfileFromMem(linear.data(), static_cast<cmsUInt32Number>(linear.size()));
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHTRANSFORM t = cmsCreateTransform(from, TYPE_RGB_8, srgb, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
    ASSERT_NE(t, nullptr);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 17; ++x) {
            const unsigned char in[3] = {kt::pixel(x, y, 0), kt::pixel(x, y, 1), kt::pixel(x, y, 2)};
            unsigned char want[3];
            cmsDoTransform(t, in, want, 1);
            const unsigned char *a = top.bmp.data + y * bmp_bytewidth(&top.bmp) + 3 * x;
            const unsigned char *b = bottom.bmp.data + y * bmp_bytewidth(&bottom.bmp) + 3 * x;
            for (int c = 0; c < 3; ++c) {
                EXPECT_NEAR(a[c], want[c], 1) << x << "," << y;
                EXPECT_EQ(a[c], b[c]); // the same bytes: the layouts name their channels the same way here
            }
        }
    cmsDeleteTransform(t);
    cmsCloseProfile(from);
    cmsCloseProfile(srgb);

    // An 8-bit grey picture through its palette, by a grey profile.
    BmpRecord grey;
    bmp_set_picture(&grey.bmp, 4, 4, true);
    ASSERT_EQ(bmp_alloc(&grey.bmp), 1);
    ASSERT_EQ(colour_convert(&cache, grey_profile(1.0), {}, &grey.bmp, &warning), COLOUR_CONVERTED) << warning;
    EXPECT_NEAR(grey.bmp.red[128], 188, 2);
    EXPECT_EQ(grey.bmp.red[128], grey.bmp.green[128]);
    EXPECT_EQ(grey.bmp.red[0], 0);
    EXPECT_EQ(grey.bmp.red[255], 255);
    // A grey picture decoded into 24 bits (as the slideshow's fitted pictures are): each pixel's
    // first byte read as its grey, all three written.
    BmpRecord wide(BMP_TYPE_WINDIB);
    bmp_set_picture(&wide.bmp, 3, 2, false);
    ASSERT_EQ(bmp_alloc(&wide.bmp), 1);
    std::memset(wide.bmp.data, 128, static_cast<size_t>(bmp_bytewidth(&wide.bmp)) * 2);
    ASSERT_EQ(colour_convert(&cache, grey_profile(1.0), {}, &wide.bmp, &warning), COLOUR_CONVERTED) << warning;
    for (int y = 0; y < 2; ++y)
        for (int i = 0; i < 9; ++i) EXPECT_EQ(wide.bmp.data[y * bmp_bytewidth(&wide.bmp) + i], grey.bmp.red[128]);
}

TEST(ColourConvert, NoProfileAndSrgbGoingToSrgbCostNothingAndATransformIsMadeOncePerPair)
{
    ColourTransforms cache;
    BmpRecord r, before;
    picture24(r);
    picture24(before);
    const auto same = [&] { return std::memcmp(r.bmp.data, before.bmp.data, 17 * 3 * 5) == 0; };
    std::string warning;
    EXPECT_EQ(colour_convert(&cache, {}, {}, &r.bmp, &warning), COLOUR_UNCHANGED);
    EXPECT_EQ(colour_convert(&cache, {}, kt::read_file(kA98), &r.bmp, &warning), COLOUR_UNCHANGED);
    EXPECT_EQ(cache.made(), 0);
    EXPECT_EQ(colour_convert(&cache, colour_srgb_profile(), {}, &r.bmp, &warning), COLOUR_UNCHANGED);
    EXPECT_TRUE(same());
    const std::string a98 = kt::read_file(kA98), linear = gamma_profile(1.0);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(colour_convert(&cache, a98, {}, &r.bmp, &warning), COLOUR_CONVERTED);
        EXPECT_EQ(colour_convert(&cache, a98, linear, &r.bmp, &warning), COLOUR_CONVERTED);
    }
    EXPECT_EQ(cache.made(), 3); // sRGB's, a98 to sRGB, a98 to the linear one
    EXPECT_TRUE(colour_usable_target(linear));
    EXPECT_FALSE(colour_usable_target(kt::read_file(kCmyk)));
    EXPECT_FALSE(colour_usable_target(std::string(300, '\0')));
    // The sRGB profile written into copies: the same bytes every time, an RGB display profile.
    EXPECT_EQ(colour_srgb_profile().substr(12, 8), "mntrRGB ");
}

TEST(ColourConvert, ThreadsShareOneTransformAndGetTheSamePixels)
{
    ColourTransforms cache;
    const std::string a98 = kt::read_file(kA98);
    BmpRecord want;
    picture24(want);
    std::string warning;
    ASSERT_EQ(colour_convert(&cache, a98, {}, &want.bmp, &warning), COLOUR_CONVERTED);
    std::vector<int> same(4, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                BmpRecord r;
                picture24(r);
                std::string w;
                colour_convert(&cache, a98, {}, &r.bmp, &w);
                same[static_cast<size_t>(t)] += std::memcmp(r.bmp.data, want.bmp.data, 17 * 3 * 5) == 0;
            }
        });
    for (auto &t : threads) t.join();
    for (int n : same) EXPECT_EQ(n, 50);
    EXPECT_EQ(cache.made(), 1);

    // A picture of over a megapixel in bands of rows side by side: the same bytes as in one.
    BmpRecord one(BMP_TYPE_WINDIB), four(BMP_TYPE_WINDIB);
    for (BmpRecord *r : {&one, &four}) {
        bmp_set_picture(&r->bmp, 1201, 1003, false);
        ASSERT_EQ(bmp_alloc(&r->bmp), 1);
        const size_t bytes = static_cast<size_t>(bmp_bytewidth(&r->bmp)) * 1003;
        for (size_t i = 0; i < bytes; ++i) r->bmp.data[i] = static_cast<unsigned char>(i * 131 / 7);
    }
    ASSERT_EQ(colour_convert(&cache, a98, {}, &one.bmp, &warning, 1), COLOUR_CONVERTED);
    ASSERT_EQ(colour_convert(&cache, a98, {}, &four.bmp, &warning, 4), COLOUR_CONVERTED);
    EXPECT_EQ(std::memcmp(one.bmp.data, four.bmp.data, static_cast<size_t>(bmp_bytewidth(&one.bmp)) * 1003), 0);
}

TEST(ColourExport, SrgbEqualsJpgiccAndWithoutItTheCopyKeepsTheProfileAndThePixels)
{
    kt::TempDir dir;
    const std::string plain = make_photo(dir, "plain.jpg", 320, 240);
    const std::string photo = with_profile(dir, plain, kA98, "photo.jpg");
    const std::string ref = dir.file("ref.jpg");
    ASSERT_TRUE(kt::run_tool("jpgicc", {"-q", "100", photo, ref}));
    const kt::Pnm reference = decoded(ref);

    // --srgb: Little CMS's conversion, within 2 levels on average; the copy tagged sRGB.
    kt::ProcResult r = kt::run_kadrex_export({"--srgb", "--png", "-o", dir.file("srgb-png"), photo});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out.find("Warning"), std::string::npos) << r.out;
    const double png_diff = mean_difference(decoded(dir.file("srgb-png/photo.png")), reference);
    EXPECT_LT(png_diff, 2.0);
    EXPECT_EQ(profile_of(dir.file("srgb-png/photo.png")), colour_srgb_profile());
    r = kt::run_kadrex_export({"--srgb", "-o", dir.file("srgb-jpg"), photo});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_LT(mean_difference(decoded(dir.file("srgb-jpg/photo.jpg")), reference), 2.0);
    EXPECT_EQ(profile_of(dir.file("srgb-jpg/photo.jpg")), colour_srgb_profile());
    // Not the unconverted pixels: the fixture's colours are far apart in the two spaces.
    EXPECT_GT(mean_difference(decoded(photo), reference), png_diff + 2.0);

    // Without --srgb: the profile byte for byte, the pixel values those of the same picture
    // without a profile.
    for (const char *form : {"jpg", "png"}) {
        SCOPED_TRACE(form);
        std::vector<std::string> args = {"-o", dir.file(std::string("kept-") + form), photo, plain};
        if (std::string(form) == "png") args.insert(args.begin(), "--png");
        r = kt::run_kadrex_export(args);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        const std::string copy = dir.file(std::string("kept-") + form + "/photo." + form);
        const std::string bare = dir.file(std::string("kept-") + form + "/plain." + form);
        EXPECT_EQ(profile_of(copy), kt::read_file(kA98));
        EXPECT_EQ(profile_of(bare), "");
        EXPECT_EQ(mean_difference(decoded(copy), decoded(bare)), 0.0);
    }
}

TEST(ColourExport, AProfileThatCantBeUsedGivesAWarningAndTheCopyItsPixelsWithoutAProfile)
{
    kt::TempDir dir;
    const std::string plain = make_photo(dir, "plain.jpg", 64, 48);
    const std::string junk = dir.file("junk.icc");
    ASSERT_TRUE(kt::write_file(junk, tags_outside(kt::read_file(kA98))));
    const std::string photo = with_profile(dir, plain, junk, "photo.jpg");
    const kt::ProcResult r = kt::run_kadrex_export({"--srgb", "--png", "-o", dir.file("out"), photo, plain});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("  Warning: the picture's colour profile can't be used (Little CMS can't convert from it): its colours "
                         "are taken as they are, the copy has no profile.\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(profile_of(dir.file("out/photo.png")), "");
    EXPECT_EQ(mean_difference(decoded(dir.file("out/photo.png")), decoded(dir.file("out/plain.png"))), 0.0);
    // The picture without a profile is taken as sRGB and tagged so.
    EXPECT_EQ(profile_of(dir.file("out/plain.png")), colour_srgb_profile());
}

TEST(ColourAlbum, TheAlbumsCopiesAreJpgiccsConversionFittedToTheirSize)
{
    kt::TempDir dir;
    const std::string photos = dir.file("photos");
    ASSERT_EQ(::mkdir(photos.c_str(), 0755), 0);
    const std::string plain = make_photo(dir, "plain.jpg", 1200, 900);
    const std::string photo = with_profile(dir, plain, kA98, "photos/photo.jpg");
    const std::string ref = dir.file("ref.jpg");
    ASSERT_TRUE(kt::run_tool("jpgicc", {"-q", "100", photo, ref}));
    const kt::ProcResult r = kt::run_program({KADREX_ALBUM_BIN, "-j", "1", "-o", dir.file("album"), photos});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out.find("Warning"), std::string::npos) << r.out;
    for (const char *copy : {"img/photo-m.jpg", "img/photo-t.jpg"}) {
        SCOPED_TRACE(copy);
        const std::string path = dir.file("album/") + copy;
        const kt::Pnm got = decoded(path);
        ASSERT_GT(got.width, 0);
        const std::string fitted = dir.file("ref-fitted.ppm");
        ASSERT_TRUE(kt::run_tool("convert", {ref, "-resize", std::to_string(got.width) + "x" + std::to_string(got.height) + "!",
                                             "-depth", "8", fitted}));
        EXPECT_LT(mean_difference(got, kt::parse_pnm(kt::read_file(fitted))), 3.0);
        EXPECT_EQ(profile_of(path), colour_srgb_profile());
    }
}

TEST(ColourExport, SrgbSaysSoInTheExifColourSpaceAndTakesAProfiledPictureTheOrdinaryWay)
{
    kt::TempDir dir;
    const std::string plain = make_photo(dir, "plain.jpg", 64, 48);
    const std::string photo = with_profile(dir, plain, kA98, "photo.jpg");
    // Adobe RGB photos say "uncalibrated" (65535) in their EXIF colour space; a crop alone
    // would be written losslessly.
    ASSERT_EQ(kt::run_program({"/usr/bin/exiftool", "-q", "-overwrite_original", "-ColorSpace#=65535", photo}).status, 0);
    const std::string cropped = dir.file("cropped.jpg");
    {
        const kt::ProcResult r = kt::run_program({"/usr/bin/wrjpgcom", "-replace", "-comment", "Crop: 32 32 16 8\n", photo});
        ASSERT_EQ(r.status, 0) << r.err;
        ASSERT_TRUE(kt::write_file(cropped, r.out));
    }
    const auto colour_space = [](const std::string &path) {
        return kt::run_program({"/usr/bin/exiftool", "-s3", "-n", "-ExifIFD:ColorSpace", path}).out;
    };
    kt::ProcResult r = kt::run_kadrex_export({"--lossless", "--srgb", "-o", dir.file("srgb"), cropped});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("  Not lossless, exported the ordinary way: --srgb converts the colours of a picture with a "
                         "colour profile.\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(profile_of(dir.file("srgb/cropped.jpg")), colour_srgb_profile());
    EXPECT_EQ(colour_space(dir.file("srgb/cropped.jpg")), "1\n");
    r = kt::run_kadrex_export({"--lossless", "-o", dir.file("kept"), cropped});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("  Lossless: "), std::string::npos) << r.out;
    EXPECT_EQ(profile_of(dir.file("kept/cropped.jpg")), kt::read_file(kA98));
    EXPECT_EQ(colour_space(dir.file("kept/cropped.jpg")), "65535\n");
}

TEST(ColourCmyk, ACmykJpegsProfileIsAppliedWhileDecodingAndItsCopiesAreSrgb)
{
    // ImageMagick's CMYK JPEG (Adobe's inverted samples) with Ghostscript's PostScript CMYK
    // profile, against jpgicc's own conversion of it.
    kt::TempDir dir;
    const std::string rgb = dir.file("rgb.png"), cmyk = dir.file("cmyk.jpg"), ref = dir.file("ref.jpg");
    ASSERT_TRUE(kt::run_tool("convert", {"-size", "160x120", "gradient:#10f030-#f01060", "-fill", "#2040ff", "-draw",
                                         "rectangle 20,20 100,80", rgb}));
    ASSERT_TRUE(kt::run_tool("convert", {rgb, "-profile", "/usr/share/color/icc/ghostscript/srgb.icc", "-profile",
                                         "/usr/share/color/icc/ghostscript/ps_cmyk.icc", "-quality", "95", cmyk}));
    ASSERT_TRUE(kt::run_tool("jpgicc", {"-q", "100", cmyk, ref}));
    const ColourSource source = colour_source_of_file(cmyk.c_str());
    EXPECT_EQ(source.components, 4);
    EXPECT_EQ(source.icc, kt::read_file("/usr/share/color/icc/ghostscript/ps_cmyk.icc"));
    EXPECT_TRUE(colour_decoded_to_srgb(source));
    EXPECT_TRUE(colour_pixels_profile(source).empty());
    const kt::Pnm reference = decoded(ref);
    for (const char *srgb : {"", "--srgb"}) {
        SCOPED_TRACE(srgb);
        const std::string out = dir.file(std::string("out") + srgb);
        std::vector<std::string> args = {"--png", "-o", out, cmyk};
        if (*srgb) args.insert(args.begin(), srgb);
        const kt::ProcResult r = kt::run_kadrex_export(args);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(r.out.find("Warning"), std::string::npos) << r.out;
        EXPECT_EQ(r.err.find("Warning"), std::string::npos) << r.err;
        EXPECT_LT(mean_difference(decoded(out + "/cmyk.png"), reference), 2.0);
        EXPECT_EQ(profile_of(out + "/cmyk.png"), colour_srgb_profile());
    }
    // The same JPEG without its profile: converted by the plain formula, far from the profile's.
    const std::string bare = dir.file("bare.jpg");
    ASSERT_EQ(kt::run_program({"/usr/bin/exiftool", "-q", "-o", bare, "-ICC_Profile=", cmyk}).status, 0);
    const kt::ProcResult r = kt::run_kadrex_export({"--png", "-o", dir.file("bare"), bare});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_GT(mean_difference(decoded(dir.file("bare/bare.png")), reference), 10.0);
}

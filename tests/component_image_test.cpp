// The component-image decoder: format identification, PNM reading, JPEG 2000 through
// OpenJPEG, component matrices, and damaged files.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "bmp/component_image.h"
#include "support/image_fixtures.h"
#include "support/testutil.h"

namespace {

struct ImageCloser {
    void operator()(CIMG_IMAGE *image) const { cimg_destroy(image); }
};
using ImagePtr = std::unique_ptr<CIMG_IMAGE, ImageCloser>;

struct FileCloser {
    void operator()(FILE *f) const { std::fclose(f); }
};

// Identifies and decodes a file the way the reader does.
ImagePtr decode_file(const std::string &path, int *format = nullptr)
{
    std::unique_ptr<FILE, FileCloser> f(std::fopen(path.c_str(), "rb"));
    if (!f) return nullptr;
    int fmt = cimg_getfmt(f.get());
    if (format) *format = fmt;
    if (fmt < 0) return nullptr;
    return ImagePtr(cimg_decode(f.get(), fmt));
}

// The same on bytes held in memory (for the loops over many damaged variants).
ImagePtr decode_bytes(const std::string &bytes, int *format = nullptr)
{
    std::string copy = bytes.empty() ? std::string(1, '\0') : bytes;
    std::unique_ptr<FILE, FileCloser> f(fmemopen(copy.data(), bytes.size(), "rb"));
    if (!f) return nullptr;
    int fmt = cimg_getfmt(f.get());
    if (format) *format = fmt;
    if (fmt < 0) return nullptr;
    return ImagePtr(cimg_decode(f.get(), fmt));
}

int32_t sample(const CIMG_IMAGE *image, int c, int x, int y)
{
    const CIMG_COMPONENT &cmpt = image->cmpts[c];
    return cmpt.samples[y * cmpt.width + x];
}

// ---- identification ----

TEST(ComponentImage, IdentifiesFormatsByTheirFirstBytes)
{
    kt::TempDir dir;
    const std::string jp2_sig("\0\0\0\x0CjP  \r\n\x87\n", 12);
    struct Case {
        std::string head;
        int format;
    } const cases[] = {
        {jp2_sig + "rest", CIMG_FMT_JP2},
        {"\xFF\x4F\xFF\x51rest", CIMG_FMT_J2K},
        {"P1\n", CIMG_FMT_PNM},
        {"P4 ", CIMG_FMT_PNM},
        {"P6#c\n", CIMG_FMT_PNM},
        {"P3\r\n", CIMG_FMT_PNM},
        {"P7\n", -1},           // PAM is not read
        {"P0 ", -1},
        {"P6", -1},             // too short to be anything
        {"P61", -1},
        {"BM6\0\0\0", -1},      // a Windows bitmap
        {"\xFF\xD8\xFF\xE0", -1}, // a JPEG
        {"\x89PNG\r\n\x1A\n", -1},
        {jp2_sig.substr(0, 11), -1},
        {"\xFF\x4F\xFF", -1},
        {"", -1},
    };
    for (const Case &k : cases) {
        ASSERT_TRUE(kt::write_file(dir.file("f"), k.head));
        std::unique_ptr<FILE, FileCloser> f(std::fopen(dir.file("f").c_str(), "rb"));
        EXPECT_EQ(cimg_getfmt(f.get()), k.format) << testing::PrintToString(k.head);
        EXPECT_EQ(std::ftell(f.get()), 0);
    }
}

// ---- PNM ----

TEST(ComponentImage, ReadsEveryPnmKind)
{
    kt::TempDir dir;
    struct Case {
        int kind;
        unsigned maxval;
        int prec;
        const char *comment;
    } const cases[] = {
        {1, 1, 1, nullptr}, {2, 100, 7, " made by hand"}, {3, 1023, 10, nullptr}, {4, 1, 1, "x"},
        {5, 1, 1, nullptr}, {5, 255, 8, nullptr},         {6, 255, 8, nullptr},   {6, 65535, 16, " deep"},
        {5, 300, 9, nullptr},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message() << "P" << k.kind << " maxval " << k.maxval);
        const int w = 10, h = 3; // PBM rows of 10 bits take two bytes
        const int nc = (k.kind == 3 || k.kind == 6) ? 3 : 1;
        auto value = [&](int x, int y, int c) { return unsigned(x * 131 + y * 71 + c * 29) % (k.maxval + 1); };
        int format = -9;
        ImagePtr image = decode_bytes(kt::pnm_bytes(k.kind, w, h, k.maxval, value, k.comment ? k.comment : ""), &format);
        EXPECT_EQ(format, CIMG_FMT_PNM);
        ASSERT_TRUE(image);
        ASSERT_EQ(image->numcmpts, nc);
        for (int c = 0; c < nc; ++c) {
            EXPECT_EQ(image->cmpts[c].width, w);
            EXPECT_EQ(image->cmpts[c].height, h);
            EXPECT_EQ(image->cmpts[c].prec, k.prec);
            EXPECT_EQ(image->cmpts[c].sgnd, 0);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    // PBM's 1 is black: the component holds intensities, 1 for white.
                    const unsigned expect = (k.kind == 1 || k.kind == 4) ? 1 - value(x, y, c) : value(x, y, c);
                    ASSERT_EQ(sample(image.get(), c, x, y), static_cast<int32_t>(expect)) << x << "," << y;
                }
        }
    }
}

TEST(ComponentImage, PnmHeaderAndSampleLayoutDetails)
{
    kt::TempDir dir;
    // Comments anywhere in the header, a comment ending the maxval, CR LF line ends.
    ImagePtr a = decode_bytes(std::string("P5 #one\r\n# two\r\n2\t# w\n1 7#eight\n") + "\x05\x07");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->cmpts[0].prec, 3);
    EXPECT_EQ(sample(a.get(), 0, 1, 0), 7);
    // Plain PBM digits may run together or be spread out.
    ImagePtr b = decode_bytes("P1 3 2 011\n1 0\n 0");
    ASSERT_TRUE(b);
    EXPECT_EQ(sample(b.get(), 0, 0, 0), 1);
    EXPECT_EQ(sample(b.get(), 0, 1, 0), 0);
    EXPECT_EQ(sample(b.get(), 0, 0, 1), 0);
    EXPECT_EQ(sample(b.get(), 0, 2, 1), 1);
    // Only the first picture of a multi-picture file is read.
    ImagePtr c = decode_bytes(kt::pnm_bytes(5, 2, 1, 255, [](int x, int, int) { return static_cast<unsigned>(x) + 1u; }) + "P5 9 9 255\n");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->cmpts[0].width, 2);
}

TEST(ComponentImage, RefusesBrokenPnmFiles)
{
    kt::TempDir dir;
    const std::string cases[] = {
        "P5\n0 3\n255\n",
        "P5\n3 0\n255\n",
        "P5\n-3 3\n255\n",
        "P5\n3 3\n0\n" + std::string(9, '\0'),
        "P5\n3 3\n65536\n" + std::string(18, '\0'),
        "P5\n99999999999 1\n255\n",
        "P5\n3\n",
        "P5\n3 1\n255X\x01\x02\x03",         // no white space after the maxval
        "P5\n3 1\n255\n\x01\x02",            // raster cut short
        "P5\n3 1\n100\n\x01\xC8\x02",        // a sample above the maxval
        "P6\n1 1\n1000\n\x00\x01\x03\xE9\x00\x00", // a 16-bit sample above the maxval
        "P2\n2 2\n9\n1 2 3",                 // missing sample
        "P2\n2 2\n9\n1 2 10 3\n",            // sample above the maxval
        "P2\n2 2\n9\n1 x 3 4\n",             // not a number
        "P2\n2 2\n9\n1 2a 3 4\n",
        "P1\n2 1\n02\n",                     // not a bit
        "P4\n9 2\n\xFF\x80\xFF",             // raster cut short
        "P6\n20000 20000\n255\n\x01\x02\x03", // a header promising far more than the file holds
        "P3\n20000 20000\n255\n1 2 3\n",
    };
    for (const std::string &bytes : cases) EXPECT_FALSE(decode_bytes(bytes)) << testing::PrintToString(bytes);
}

TEST(ComponentImage, EveryCutOfARawPnmIsRefused)
{
    kt::TempDir dir;
    for (int kind : {4, 5, 6}) {
        const std::string good = kt::pnm_bytes(kind, 5, 3, kind == 6 ? 65535 : 255,
                                               [](int x, int y, int c) { return unsigned(x + y + c) & 1; });
        ASSERT_TRUE(decode_bytes(good));
        for (size_t len = 0; len < good.size(); ++len) ASSERT_FALSE(decode_bytes(good.substr(0, len))) << kind << " " << len;
    }
    // Plain files cut anywhere: never a crash; a result only when the cut left the last
    // number whole or took some of its last digits (which no reader can tell).
    const std::string plain = kt::pnm_bytes(3, 4, 3, 999, [](int x, int y, int c) { return unsigned(x * 100 + y * 10 + c); });
    for (size_t len = 0; len < plain.size(); ++len) {
        ImagePtr image = decode_bytes(plain.substr(0, len));
        if (image) {
            EXPECT_EQ(sample(image.get(), 1, 3, 1), 311);
            const int32_t last = sample(image.get(), 2, 3, 2);
            EXPECT_TRUE(last == 3 || last == 32 || last == 322) << len << ": " << last;
        }
    }
}

// ---- JPEG 2000 ----

TEST(ComponentImage, DecodesJpeg2000LikeOpenJpegsOwnTool)
{
    kt::TempDir dir;
    struct Case {
        const char *name;
        int n;
        int bits;
    } const cases[] = {
        {"grey.j2k", 1, 8}, {"colour16.jp2", 3, 16}, {"colour.j2k", 3, 8}, {"alpha.jp2", 4, 8}, {"two.j2k", 2, 12},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        const int w = 9, h = 6;
        auto value = [&](int x, int y, int c) { return kt::wide_pixel(x, y, c, k.bits); };
        const std::string path = kt::make_jpeg2000(dir, k.name, w, h, k.n, k.bits, value);
        int format = -9;
        ImagePtr image = decode_file(path, &format);
        EXPECT_EQ(format, std::string(k.name).ends_with(".jp2") ? CIMG_FMT_JP2 : CIMG_FMT_J2K);
        ASSERT_TRUE(image);
        ASSERT_EQ(image->numcmpts, k.n);
        for (int c = 0; c < k.n; ++c) {
            EXPECT_EQ(image->cmpts[c].width, w);
            EXPECT_EQ(image->cmpts[c].height, h);
            EXPECT_EQ(image->cmpts[c].prec, k.bits);
            EXPECT_EQ(image->cmpts[c].sgnd, 0);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) ASSERT_EQ(sample(image.get(), c, x, y), static_cast<int32_t>(value(x, y, c)));
        }
        if (k.n == 1 || k.n == 3) {
            const kt::Pnm ref = kt::opj_reference(dir, path, k.n);
            ASSERT_EQ(ref.width, w);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    for (int c = 0; c < k.n; ++c) ASSERT_EQ(static_cast<unsigned>(sample(image.get(), c, x, y)), ref.at(x, y, c));
        }
    }
}

TEST(ComponentImage, Jpeg2000SubsampledAndSignedComponents)
{
    kt::TempDir dir;
    // 4:2:0: the chroma planes are half as wide and high.
    const std::string sub = dir.file("sub.j2k");
    ASSERT_TRUE(kt::write_file(dir.file("sub.raw"), std::string(16 * 8, '\x40') + std::string(2 * 8 * 4, '\x80')));
    kt::run_tool("opj_compress", {"-i", dir.file("sub.raw"), "-o", sub, "-F", "16,8,3,8,u@1x1:2x2:2x2", "-n", "1"});
    ImagePtr image = decode_file(sub);
    ASSERT_TRUE(image);
    ASSERT_EQ(image->numcmpts, 3);
    EXPECT_EQ(image->cmpts[0].width, 16);
    EXPECT_EQ(image->cmpts[1].width, 8);
    EXPECT_EQ(image->cmpts[2].height, 4);
    EXPECT_EQ(sample(image.get(), 2, 7, 3), 0x80);

    // Signed samples keep their sign.
    ASSERT_TRUE(kt::write_file(dir.file("s.raw"), kt::raw_planar(4, 4, 1, 8, [](int x, int y, int) { return static_cast<unsigned>((x * 4 + y)) * 15u; })));
    kt::run_tool("opj_compress", {"-i", dir.file("s.raw"), "-o", dir.file("s.j2k"), "-F", "4,4,1,8,s", "-n", "1"});
    ImagePtr s = decode_file(dir.file("s.j2k"));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->cmpts[0].sgnd, 1);
    EXPECT_EQ(sample(s.get(), 0, 3, 3), static_cast<int8_t>(15 * 15));
}

TEST(ComponentImage, DamagedJpeg2000EndsCleanly)
{
    kt::TempDir dir;
    for (const char *name : {"cut.j2k", "cut.jp2"}) {
        SCOPED_TRACE(name);
        const std::string good = kt::read_file(kt::make_jpeg2000(dir, name, 12, 10, 3, 8, [](int x, int y, int c) {
            return unsigned(x * y * 37 + c * 91) & 0xFF;
        }));
        ASSERT_TRUE(decode_bytes(good));
        // Cut anywhere before the end-of-codestream marker: refused.
        for (size_t len = 0; len + 2 < good.size(); ++len) ASSERT_FALSE(decode_bytes(good.substr(0, len))) << len;
        // Damage anywhere (low bit, high bit or all bits, in turn): a result or a refusal,
        // never a crash or a leak.
        const unsigned char flips[] = {0x01, 0x80, 0xFF};
        for (size_t pos = 0; pos < good.size(); ++pos) {
            std::string bad = good;
            bad[pos] = static_cast<char>(bad[pos] ^ flips[pos % 3]);
            ImagePtr image = decode_bytes(bad);
            if (image) {
                ASSERT_GE(image->numcmpts, 1);
            }
        }
    }
}

// ---- matrices ----

TEST(ComponentImage, ReadsComponentRegionsIntoMatrices)
{
    kt::TempDir dir;
    ImagePtr image = decode_bytes(kt::pnm_bytes(6, 5, 4, 255, [](int x, int y, int c) { return unsigned(x * 10 + y + c * 100); }));
    ASSERT_TRUE(image);
    CIMG_MATRIX m;
    ASSERT_EQ(cimg_matrix_create(&m, 2, 3), 1);
    EXPECT_EQ(cimg_readcmpt(image.get(), 2, 2, 1, 3, 2, &m), 0);
    EXPECT_EQ(cimg_matrix_get(&m, 0, 0), 221);
    EXPECT_EQ(cimg_matrix_get(&m, 1, 2), 242);
    EXPECT_EQ(cimg_readcmpt(image.get(), 3, 0, 0, 1, 1, &m), -1);
    EXPECT_EQ(cimg_readcmpt(image.get(), -1, 0, 0, 1, 1, &m), -1);
    EXPECT_EQ(cimg_readcmpt(image.get(), 0, 3, 0, 3, 1, &m), -2);
    EXPECT_EQ(cimg_readcmpt(image.get(), 0, 0, -1, 1, 1, &m), -2);
    EXPECT_EQ(cimg_readcmpt(image.get(), 0, 0, 0, 4, 1, &m), -3);
    cimg_matrix_destroy(&m);
    EXPECT_EQ(m.data, nullptr);
    EXPECT_EQ(cimg_matrix_create(&m, 70000, 70000), 0); // more than a block can hold
    EXPECT_EQ(cimg_matrix_create(&m, -1, 3), 0);
}

} // namespace

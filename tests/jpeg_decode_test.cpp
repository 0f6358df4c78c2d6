// JPEG decoding into both record layouts, checked against what djpeg writes for the same file.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bmp/bmp_jpeg.h"
#include "support/fixtures.h"
#include "support/testutil.h"

namespace {

using kt::Record;

struct Decoded {
    int status;
    std::string err; // what went to standard error
};

Decoded decode(BMPIMAGE *bmp, const std::string &path)
{
    FILE *fp = std::fopen(path.c_str(), "rb");
    if (fp == nullptr) return {-100, "cannot open " + path};
    testing::internal::CaptureStderr();
    int status = bmp_read_jpeg_stream(bmp, fp);
    std::string err = testing::internal::GetCapturedStderr();
    std::fclose(fp);
    return {status, err};
}

// djpeg's output for the file: "-bmp" (a Windows BMP) or "-pnm" (binary PPM or PGM).
std::string djpeg(const std::string &jpeg, const char *format)
{
    auto r = kt::run_program({"/usr/bin/djpeg", format, jpeg});
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
}

// The pixels of a binary PPM/PGM: what follows the header "P6 w h 255\n".
std::string pnm_pixels(const std::string &pnm)
{
    size_t pos = 0;
    for (int fields = 0; fields < 4; ++fields) {
        while (pos < pnm.size() && std::isspace(static_cast<unsigned char>(pnm[pos]))) ++pos;
        while (pos < pnm.size() && !std::isspace(static_cast<unsigned char>(pnm[pos]))) ++pos;
    }
    return pnm.substr(pos + 1);
}

// The pixel array of a Windows BMP file, from the offset its header gives.
std::string bmp_pixels(const std::string &bmp)
{
    uint32_t offset = 0;
    std::memcpy(&offset, bmp.data() + 10, 4);
    return bmp.substr(offset);
}

// Where a test picture comes from.
enum class Source { Colour, Grey, Cmyk, Ycck, SampleColour, SampleGrey };

struct Case {
    const char *name;
    Source source;
    int width, height, bpp;
};

std::string fixture(const kt::TempDir &dir, const Case &c)
{
    std::string path = dir.file(std::string(c.name) + ".jpg");
    kt::JpegDesc desc;
    desc.width = c.width;
    desc.height = c.height;
    switch (c.source) {
    case Source::Colour:
        EXPECT_TRUE(kt::make_jpeg(path, desc));
        break;
    case Source::Grey:
        desc.components = 1;
        EXPECT_TRUE(kt::make_jpeg(path, desc));
        break;
    case Source::Cmyk:
    case Source::Ycck:
        desc.components = 4;
        desc.ycck = c.source == Source::Ycck;
        desc.write_jfif = false; // the Adobe marker alone, as CMYK writers do
        EXPECT_TRUE(kt::make_jpeg(path, desc));
        break;
    case Source::SampleColour:
        return kt::source_path("samples/garden.jpg");
    case Source::SampleGrey:
        return kt::source_path("samples/street-grey.jpg");
    }
    return path;
}

class JpegDecode : public testing::TestWithParam<Case> {};

// Top-down records hold exactly what djpeg writes as PPM/PGM (R, G, B, top row first, no
// padding); bottom-up records hold exactly the pixel array of djpeg's BMP (B, G, R, bottom
// row first, rows padded to 4 bytes; grey as 8-bit indices).
TEST_P(JpegDecode, MatchesDjpegInBothLayouts)
{
    const Case &c = GetParam();
    kt::TempDir dir;
    std::string path = fixture(dir, c);

    Record top(BMP_TYPE_TOPDOWN);
    Decoded d = decode(&top.bmp, path);
    ASSERT_EQ(d.status, 0) << d.err;
    EXPECT_EQ(d.err, "");
    EXPECT_EQ(top.bmp.width, c.width);
    EXPECT_EQ(top.bmp.height, c.height);
    EXPECT_EQ(top.bmp.bpp, c.bpp);
    std::string expected = pnm_pixels(djpeg(path, "-pnm"));
    size_t bytes = static_cast<size_t>(c.width) * static_cast<size_t>(c.height) * static_cast<size_t>(c.bpp / 8);
    ASSERT_EQ(expected.size(), bytes);
    EXPECT_EQ(std::memcmp(top.bmp.data, expected.data(), bytes), 0);

    Record dib(BMP_TYPE_WINDIB);
    d = decode(&dib.bmp, path);
    ASSERT_EQ(d.status, 0) << d.err;
    EXPECT_EQ(dib.bmp.bpp, c.bpp);
    expected = bmp_pixels(djpeg(path, "-bmp"));
    bytes = static_cast<size_t>(bmp_bytewidth(&dib.bmp)) * static_cast<size_t>(c.height);
    ASSERT_EQ(expected.size(), bytes);
    EXPECT_EQ(dib.bmp.size_allocated, static_cast<int32_t>(bytes));
    // djpeg leaves the padding bytes zero, as the zero-filled buffer does.
    EXPECT_EQ(std::memcmp(dib.bmp.data, expected.data(), bytes), 0);

    if (c.bpp == 8) {
        for (int i = 0; i < 256; ++i) {
            ASSERT_EQ(dib.bmp.red[i], i);
            ASSERT_EQ(dib.bmp.green[i], i);
            ASSERT_EQ(dib.bmp.blue[i], i);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Pictures, JpegDecode,
                         testing::Values(Case{"colour", Source::Colour, 67, 45, 24}, // rows of 201 bytes, 3 padding
                                         Case{"grey", Source::Grey, 66, 37, 8},
                                         Case{"cmyk", Source::Cmyk, 35, 21, 24},
                                         Case{"ycck", Source::Ycck, 35, 21, 24},
                                         Case{"garden", Source::SampleColour, 320, 240, 24},
                                         Case{"street", Source::SampleGrey, 300, 200, 8}),
                         [](const testing::TestParamInfo<Case> &test) { return std::string(test.param.name); });

TEST(JpegInfo, ReportsSizeAndDepth)
{
    kt::TempDir dir;
    const Case cases[] = {{"colour", Source::Colour, 67, 45, 24},
                          {"grey", Source::Grey, 66, 37, 8},
                          {"cmyk", Source::Cmyk, 35, 21, 24}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = fixture(dir, c);
        int w = -1, h = -1, bits = -1;
        EXPECT_EQ(bmp_jpeg_info(path.c_str(), &w, &h, &bits), 0);
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, c.height);
        EXPECT_EQ(bits, c.bpp);
        EXPECT_EQ(bmp_jpeg_info(path.c_str(), nullptr, nullptr, nullptr), 0);
    }
}

TEST(JpegInfo, MissingFileAndNotAJpeg)
{
    kt::TempDir dir;
    std::string missing = dir.file("missing.jpg");
    int w = -1;
    testing::internal::CaptureStderr();
    EXPECT_EQ(bmp_jpeg_info(missing.c_str(), &w, nullptr, nullptr), BMP_JPEG_CANNOT_OPEN);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Cannot open JPEG file " + missing + " for input.\n");

    std::string text = dir.file("text.jpg");
    ASSERT_TRUE(kt::write_file(text, "This is not a picture at all.\n"));
    testing::internal::CaptureStderr();
    EXPECT_EQ(bmp_jpeg_info(text.c_str(), &w, nullptr, nullptr), BMP_JPEG_LIBRARY_ERROR);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Not a JPEG file"), std::string::npos);
    EXPECT_EQ(w, -1);
}

TEST(JpegDecodeErrors, NotAJpegGivesMinusTwoWithTheLibrarysMessage)
{
    kt::TempDir dir;
    std::string text = dir.file("text.jpg");
    ASSERT_TRUE(kt::write_file(text, "GIF89a and nothing a JPEG decoder would want"));
    Record r;
    Decoded d = decode(&r.bmp, text);
    EXPECT_EQ(d.status, -2);
    EXPECT_NE(d.err.find("Not a JPEG file"), std::string::npos) << d.err;
    EXPECT_EQ(r.bmp.data, nullptr);
}

TEST(JpegDecodeErrors, TruncatedFileDecodesWithAWarning)
{
    kt::TempDir dir;
    kt::JpegDesc desc;
    desc.width = 120;
    desc.height = 90;
    std::string whole = kt::make_jpeg_bytes(desc);
    std::string path = dir.file("cut.jpg");
    ASSERT_TRUE(kt::write_file(path, whole.substr(0, whole.size() / 2)));
    for (int type : {BMP_TYPE_TOPDOWN, BMP_TYPE_WINDIB}) {
        Record r(type);
        Decoded d = decode(&r.bmp, path);
        EXPECT_EQ(d.status, 0);
        EXPECT_NE(d.err.find("Premature end of JPEG file"), std::string::npos) << d.err;
        EXPECT_EQ(r.bmp.width, 120);
        EXPECT_EQ(r.bmp.height, 90);
        // The top row was in the first half of the file: it holds the real picture.
        EXPECT_NEAR(r.colour(2, 0, 0), kt::pixel(2, 0, 0), 12);
    }
}

TEST(JpegDecodeErrors, PictureTooLargeForTheRecordIsNoMemory)
{
    // A header claiming 60000 x 60000 pixels: 10.8 GB would not fit the record's 32-bit size.
    kt::TempDir dir;
    kt::JpegDesc desc;
    desc.width = 16;
    desc.height = 16;
    std::string bytes = kt::make_jpeg_bytes(desc);
    size_t sof = bytes.find("\xFF\xC0");
    ASSERT_NE(sof, std::string::npos);
    const char huge[4] = {'\xEA', '\x60', '\xEA', '\x60'}; // height, width: 60000 each
    bytes.replace(sof + 5, 4, huge, 4);
    std::string path = dir.file("huge.jpg");
    ASSERT_TRUE(kt::write_file(path, bytes));
    Record r;
    Decoded d = decode(&r.bmp, path);
    EXPECT_EQ(d.status, -3);
    EXPECT_EQ(r.bmp.width, 60000);
    EXPECT_EQ(r.bmp.data, nullptr);
    EXPECT_EQ(r.bmp.size_allocated, 0);
}

TEST(JpegDecodeErrors, ProgressivePictureTooLargeIsRefusedBeforeDecoding)
{
    // A 700-byte progressive file claiming 60000 x 60000 pixels. Starting its decompression
    // makes the library read the whole file into a coefficient image of the picture's size
    // (10.8 GB here, zero-filled) before a single row comes out. JPEGMEM caps what the
    // library may take, so that a start shows up as its own failure instead.
    kt::TempDir dir;
    kt::JpegDesc desc;
    desc.width = 16;
    desc.height = 16;
    const std::string baseline = dir.file("baseline.jpg");
    ASSERT_TRUE(kt::make_jpeg(baseline, desc));
    auto prog = kt::run_program({"/usr/bin/jpegtran", "-progressive", baseline});
    ASSERT_EQ(prog.status, 0) << prog.err;
    std::string bytes = prog.out;
    size_t sof = bytes.find("\xFF\xC2");
    ASSERT_NE(sof, std::string::npos);
    const char huge[4] = {'\xEA', '\x60', '\xEA', '\x60'}; // height, width: 60000 each
    bytes.replace(sof + 5, 4, huge, 4);
    const std::string path = dir.file("huge-progressive.jpg");
    ASSERT_TRUE(kt::write_file(path, bytes));

    setenv("JPEGMEM", "64M", 1);
    Record r;
    Decoded d = decode(&r.bmp, path);
    EXPECT_EQ(d.status, -3);
    EXPECT_EQ(d.err, "");
    EXPECT_EQ(r.bmp.width, 60000);
    EXPECT_EQ(r.bmp.height, 60000);
    EXPECT_EQ(r.bmp.data, nullptr);

    // Its size and depth can still be told.
    int w = 0, h = 0, bits = 0;
    testing::internal::CaptureStderr();
    EXPECT_EQ(bmp_jpeg_info(path.c_str(), &w, &h, &bits), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    unsetenv("JPEGMEM");
    EXPECT_EQ(w, 60000);
    EXPECT_EQ(h, 60000);
    EXPECT_EQ(bits, 24);
}

TEST(JpegDecode, SmallerPictureReusesTheLargerBuffer)
{
    kt::TempDir dir;
    kt::JpegDesc big, small;
    big.width = 200;
    big.height = 150;
    small.width = 40;
    small.height = 30;
    ASSERT_TRUE(kt::make_jpeg(dir.file("big.jpg"), big));
    ASSERT_TRUE(kt::make_jpeg(dir.file("small.jpg"), small));
    Record r(BMP_TYPE_WINDIB);
    ASSERT_EQ(decode(&r.bmp, dir.file("big.jpg")).status, 0);
    unsigned char *buffer = r.bmp.data;
    EXPECT_EQ(r.bmp.size_allocated, 600 * 150);
    ASSERT_EQ(decode(&r.bmp, dir.file("small.jpg")).status, 0);
    EXPECT_EQ(r.bmp.data, buffer);
    EXPECT_EQ(r.bmp.size_allocated, 600 * 150);
    EXPECT_EQ(r.bmp.width, 40);
    EXPECT_EQ(r.bmp.height, 30);
    // Bottom-left pixel of the picture is the first stored one, in B, G, R order.
    EXPECT_NEAR(r.bmp.data[2], kt::pixel(0, 29, 0), 12);
}

} // namespace

TEST(JpegInfo, ProgressiveSizeComesFromTheHeaderAlone)
{
    // A progressive file from cjpeg, whole, cut short after its first scan starts, and with
    // a later scan's parameters damaged. Its size is told from the header in every case,
    // without a word: the scans are not read (reading them would warn of the premature end
    // and fail on the damaged scan). The full decoding finds the damage, with its message.
    kt::TempDir dir;
    const int width = 120, height = 90;
    std::string ppm = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c) ppm.push_back(static_cast<char>(kt::pixel(x, y, c)));
    const std::string ppm_path = dir.file("source.ppm");
    ASSERT_TRUE(kt::write_file(ppm_path, ppm));
    auto prog = kt::run_program({"/usr/bin/cjpeg", "-progressive", "-quality", "95", ppm_path});
    ASSERT_EQ(prog.status, 0) << prog.err;
    const std::string whole = prog.out;
    ASSERT_NE(whole.find("\xFF\xC2"), std::string::npos);
    const size_t first_scan = whole.find("\xFF\xDA");
    ASSERT_NE(first_scan, std::string::npos);
    const size_t second_scan = whole.find("\xFF\xDA", first_scan + 2);
    ASSERT_NE(second_scan, std::string::npos);

    std::string damaged = whole;
    const size_t ns = static_cast<unsigned char>(damaged[second_scan + 4]);
    damaged[second_scan + 5 + 2 * ns] = '\x3F'; // spectral start 63
    damaged[second_scan + 6 + 2 * ns] = '\x01'; // after spectral end 1: no valid scan

    struct File {
        const char *name;
        std::string bytes;
    };
    const File files[] = {{"whole.jpg", whole},
                          {"cut.jpg", whole.substr(0, first_scan + 20)},
                          {"damaged.jpg", damaged}};
    for (const File &f : files) {
        SCOPED_TRACE(f.name);
        const std::string path = dir.file(f.name);
        ASSERT_TRUE(kt::write_file(path, f.bytes));
        int w = -1, h = -1, bits = -1;
        testing::internal::CaptureStderr();
        EXPECT_EQ(bmp_jpeg_info(path.c_str(), &w, &h, &bits), 0);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(w, width);
        EXPECT_EQ(h, height);
        EXPECT_EQ(bits, 24);
    }

    Record r;
    Decoded d = decode(&r.bmp, dir.file("damaged.jpg"));
    EXPECT_EQ(d.status, BMP_JPEG_LIBRARY_ERROR);
    EXPECT_NE(d.err.find("Invalid progressive parameters"), std::string::npos) << d.err;
    Record whole_record;
    EXPECT_EQ(decode(&whole_record.bmp, dir.file("whole.jpg")).status, 0);
    EXPECT_EQ(whole_record.bmp.width, width);
}

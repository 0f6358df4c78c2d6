// A rectangle of a JPEG decoded alone (rows skipped, columns cropped by libjpeg-turbo) at a DCT
// scale, against the whole picture decoded at the same scale: the same pixels where they lie.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bmp/bmp_jpeg.h"
#include "bmp/bmp_rows.h"
#include "support/fixtures.h"
#include "support/testutil.h"

namespace {

using kt::Record;

// A photo-like fixture made by ImageMagick and written by cjpeg with the options given.
std::string make_photo(const kt::TempDir &dir, const char *name, int w, int h, std::vector<std::string> cjpeg,
                       bool grey)
{
    const std::string ppm = dir.file(std::string(name) + (grey ? ".pgm" : ".ppm"));
    const std::string size = std::to_string(w) + "x" + std::to_string(h);
    std::vector<std::string> convert = {"/usr/bin/convert", "-seed", "3", "-size", size, "plasma:fractal", "-blur", "0x1"};
    if (grey) convert.insert(convert.end(), {"-colorspace", "Gray"});
    convert.push_back(ppm);
    const kt::ProcResult made = kt::run_program(convert);
    EXPECT_EQ(made.status, 0) << made.err;
    const std::string jpg = dir.file(std::string(name) + ".jpg");
    std::vector<std::string> args = {"/usr/bin/cjpeg", "-quality", "90"};
    args.insert(args.end(), cjpeg.begin(), cjpeg.end());
    args.insert(args.end(), {"-outfile", jpg, ppm});
    const kt::ProcResult coded = kt::run_program(args);
    EXPECT_EQ(coded.status, 0) << coded.err;
    return jpg;
}

int decode_whole(BMPIMAGE *bmp, const std::string &path, int eighths)
{
    FILE *fp = std::fopen(path.c_str(), "rb");
    if (fp == nullptr) return -100;
    const int r = bmp_read_jpeg_stream_scaled(bmp, fp, eighths);
    std::fclose(fp);
    return r;
}

int decode_part(BMPIMAGE *bmp, const std::string &path, int eighths, BmpPart *part, const std::atomic<bool> *cancel = nullptr)
{
    FILE *fp = std::fopen(path.c_str(), "rb");
    if (fp == nullptr) return -100;
    const int r = bmp_read_jpeg_stream_part(bmp, fp, eighths, part, cancel);
    std::fclose(fp);
    return r;
}

struct Photo {
    const char *name;
    int width, height;
    std::vector<std::string> cjpeg;
    bool grey;
    int cmyk = 0; // 1 CMYK, 2 YCCK: written by our own writer instead (four components)
};

struct Cut {
    int eighths;
    int left, top, width, height; // asked for, in pixels of the picture at the scale
};

const Photo kPhotos[] = {
    {"baseline420", 1203, 901, {"-sample", "2x2"}, false},
    {"baseline444", 997, 755, {"-sample", "1x1"}, false},
    {"progressive", 1203, 901, {"-progressive"}, false},
    {"h2v1", 801, 603, {"-sample", "2x1"}, false},
    {"grey", 999, 701, {}, true},
    {"restarts", 640, 480, {"-restart", "3"}, false},
    {"cmyk", 403, 301, {}, false, 1},
    {"ycck", 403, 301, {}, false, 2},
};

const Cut kCuts[] = {
    {8, 300, 200, 100, 80},  // a deep crop at full size
    {8, 0, 0, 64, 48},       // the top-left corner
    {8, 1, 1, 3, 3},         // a few pixels off every block edge
    {4, 17, 33, 60, 50},     // at half size, from inside a block
    {3, 50, 40, 120, 90},    // an eighth between (3/8)
    {1, 10, 10, 40, 30},     // at an eighth
    {8, 0, 0, 100000, 100000}, // more than the picture: cut at its edges
};

// Each pixel of the part equals the whole decoding's at the same place, in both layouts.
TEST(JpegPart, EqualsTheWholeDecodingAtTheSameScale)
{
    kt::TempDir dir;
    for (const Photo &p : kPhotos) {
        std::string path;
        if (p.cmyk != 0) {
            path = dir.file(std::string(p.name) + ".jpg");
            kt::JpegDesc desc;
            desc.width = p.width;
            desc.height = p.height;
            desc.components = 4;
            desc.ycck = p.cmyk == 2;
            desc.write_jfif = false; // the Adobe marker alone, as CMYK writers do
            ASSERT_TRUE(kt::make_jpeg(path, desc));
        } else {
            path = make_photo(dir, p.name, p.width, p.height, p.cjpeg, p.grey);
        }
        for (const Cut &c : kCuts) {
            for (int type : {BMP_TYPE_TOPDOWN, BMP_TYPE_WINDIB}) {
                SCOPED_TRACE(std::string(p.name) + " at " + std::to_string(c.eighths) + "/8, rectangle " +
                             std::to_string(c.left) + "," + std::to_string(c.top) + " " + std::to_string(c.width) + "x" +
                             std::to_string(c.height) + (type == BMP_TYPE_WINDIB ? " bottom-up" : " top-down"));
                Record whole(type), part(type);
                ASSERT_EQ(decode_whole(whole.get(), path, c.eighths), 0);
                BmpPart rect{c.left, c.top, c.width, c.height, 0, 0};
                ASSERT_EQ(decode_part(part.get(), path, c.eighths, &rect), 0);
                EXPECT_EQ(rect.whole_width, whole.bmp.width);
                EXPECT_EQ(rect.whole_height, whole.bmp.height);
                // What was asked for, cut at the picture's edges.
                EXPECT_EQ(rect.left, c.left);
                EXPECT_EQ(rect.top, c.top);
                EXPECT_EQ(rect.left + rect.width, std::min(c.left + c.width, whole.bmp.width));
                EXPECT_EQ(rect.top + rect.height, std::min(c.top + c.height, whole.bmp.height));
                ASSERT_EQ(part.bmp.width, rect.width);
                ASSERT_EQ(part.bmp.height, rect.height);
                ASSERT_EQ(part.bmp.bpp, whole.bmp.bpp);
                const int bytes = part.bmp.width * part.bmp.bpp / 8;
                int rows_differing = 0;
                for (int y = 0; y < part.bmp.height; ++y) {
                    const unsigned char *a = bmp_row(part.get(), y);
                    const unsigned char *b = bmp_row(whole.get(), rect.top + y) + rect.left * whole.bmp.bpp / 8;
                    if (std::memcmp(a, b, static_cast<size_t>(bytes)) != 0) ++rows_differing;
                }
                EXPECT_EQ(rows_differing, 0);
            }
        }
    }
}

// A rectangle outside the picture and a file that is no JPEG give -2 and no pixels; a decoding
// asked to stop before it starts stops.
TEST(JpegPart, RefusesWhatItCannotDecode)
{
    kt::TempDir dir;
    const std::string path = make_photo(dir, "small", 320, 240, {}, false);
    Record out;
    BmpPart outside{320, 0, 10, 10, 0, 0};
    EXPECT_EQ(decode_part(out.get(), path, 8, &outside), BMP_JPEG_LIBRARY_ERROR);
    BmpPart empty{10, 10, 0, 10, 0, 0};
    EXPECT_EQ(decode_part(out.get(), path, 8, &empty), BMP_JPEG_LIBRARY_ERROR);
    EXPECT_EQ(out.bmp.data, nullptr);

    const std::string text = dir.file("text.jpg");
    ASSERT_TRUE(kt::write_file(text, "not a picture at all"));
    BmpPart any{0, 0, 10, 10, 0, 0};
    EXPECT_EQ(decode_part(out.get(), text, 8, &any), BMP_JPEG_LIBRARY_ERROR);
    EXPECT_EQ(out.bmp.data, nullptr);

    const std::atomic<bool> stop{true};
    EXPECT_EQ(decode_part(out.get(), path, 8, &any, &stop), BMP_JPEG_LIBRARY_ERROR);
    EXPECT_EQ(out.bmp.data, nullptr);
    const std::atomic<bool> go{false};
    EXPECT_EQ(decode_part(out.get(), path, 8, &any, &go), 0);
    EXPECT_NE(out.bmp.data, nullptr);
}

} // namespace

// Formats other than JPEG decoded at a reduced size by their own library, through the table of
// formats: WebP by libwebp's scaling, JPEG 2000 by OpenJPEG's resolution reduction. A view
// made from it (resampled to half its size, as the edit window's margin leaves it) is close
// to the same view made from the full decoding; at 8 / 8 it is the full decoding itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bmp/bmp_resample.h"
#include "bmp/bmp_rows.h"
#include "decode/picture_formats.h"
#include "edit/preview.h"
#include "support/fixtures.h"
#include "support/testutil.h"

namespace {

using kt::Record;

struct Difference {
    double mean = 0;
    int largest = 0;
};

// The colours of two pictures of the same size compared, pixel by pixel.
Difference compare(const BMPIMAGE &a, const BMPIMAGE &b)
{
    Difference d;
    int64_t sum = 0, count = 0;
    for (int y = 0; y < a.height; ++y) {
        for (int x = 0; x < a.width; ++x) {
            const unsigned char *p = bmp_row(&a, y) + x * (a.bpp / 8);
            const unsigned char *q = bmp_row(&b, y) + x * (b.bpp / 8);
            for (int c = 0; c < a.bpp / 8; ++c) {
                const int v = std::abs(int(p[c]) - int(q[c]));
                sum += v;
                ++count;
                d.largest = std::max(d.largest, v);
            }
        }
    }
    d.mean = count ? static_cast<double>(sum) / static_cast<double>(count) : 0;
    return d;
}

struct Fixture {
    const char *file;
    int width, height;
    bool exact_scale; // each side exactly rounded up from width x eighths / 8; else at least that
    int halvings;     // without an exact scale: the halvings the file allows (JPEG 2000's levels - 1)
};

class ScaledDecode : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir_ = new kt::TempDir;
        const std::string ppm = dir_->file("photo.ppm");
        ASSERT_EQ(kt::run_program({"/usr/bin/convert", "-seed", "11", "-size", "1001x751", "plasma:fractal", "-blur", "0x1.5",
                                   ppm})
                      .status,
                  0);
        ASSERT_EQ(kt::run_program({"/usr/bin/cwebp", "-quiet", "-q", "95", ppm, "-o", dir_->file("photo.webp")}).status, 0);
        ASSERT_EQ(kt::run_program({"/usr/bin/opj_compress", "-i", ppm, "-o", dir_->file("photo.jp2")}).status, 0);
        ASSERT_EQ(kt::run_program({"/usr/bin/opj_compress", "-n", "2", "-i", ppm, "-o", dir_->file("levels2.j2k")}).status, 0);
        ASSERT_EQ(kt::run_program({"/usr/bin/opj_compress", "-n", "1", "-i", ppm, "-o", dir_->file("levels1.j2k")}).status, 0);
        ASSERT_EQ(kt::run_program({"/usr/bin/opj_compress", "-I", "-r", "20", "-i", ppm, "-o", dir_->file("lossy.jp2")}).status, 0);
    }
    static void TearDownTestSuite()
    {
        delete dir_;
        dir_ = nullptr;
    }
    static kt::TempDir *dir_;
};
kt::TempDir *ScaledDecode::dir_ = nullptr;

// The largest difference a pixel of the view may show against the view made from the full
// decoding: the libraries filter in their own way (libwebp's rescaler, JPEG 2000's low band).
constexpr int kLargest = 24;

TEST_F(ScaledDecode, CloseToTheFullDecodingScaledDown)
{
    const Fixture fixtures[] = {
        {"photo.webp", 1001, 751, true, 0},
        {"photo.jp2", 1001, 751, false, 5},  // reversible (5/3) wavelet
        {"lossy.jp2", 1001, 751, false, 5},  // irreversible (9/7) wavelet
        {"levels2.j2k", 1001, 751, false, 1}, // one halving at the most: more is asked for, less given
        {"levels1.j2k", 1001, 751, false, 0}, // none: decoded whole
    };
    for (const Fixture &f : fixtures) {
        const std::string path = dir_->file(f.file);
        const PictureFormat *format = decode_format_for_name(path);
        ASSERT_NE(format, nullptr);
        ASSERT_NE(format->read_scaled, nullptr) << format->name;
        Record full(BMP_TYPE_TOPDOWN);
        ASSERT_EQ(format->read(full.get(), path.c_str(), nullptr), 0) << f.file;
        ASSERT_EQ(full.bmp.width, f.width);
        for (int eighths : {8, 6, 4, 3, 2, 1}) {
            for (int type : {BMP_TYPE_TOPDOWN, BMP_TYPE_WINDIB}) {
                SCOPED_TRACE(std::string(f.file) + " at " + std::to_string(eighths) + "/8" + (type ? " bottom-up" : ""));
                Record scaled(type);
                ASSERT_EQ(format->read_scaled(scaled.get(), path.c_str(), eighths), 0);
                const int least_w = (f.width * eighths + 7) / 8, least_h = (f.height * eighths + 7) / 8;
                if (f.exact_scale) {
                    EXPECT_EQ(scaled.bmp.width, least_w);
                    EXPECT_EQ(scaled.bmp.height, least_h);
                } else {
                    EXPECT_GE(scaled.bmp.width, least_w);
                    EXPECT_GE(scaled.bmp.height, least_h);
                    EXPECT_LE(scaled.bmp.width, f.width);
                }
                if (eighths == 8) {
                    Record same(type);
                    ASSERT_EQ(format->read(same.get(), path.c_str(), nullptr), 0);
                    const Difference d = compare(scaled.bmp, same.bmp);
                    EXPECT_EQ(d.largest, 0) << "at full size the full decoding";
                    continue;
                }
                if (f.exact_scale || (eighths <= 4 && f.halvings > 0)) {
                    EXPECT_LT(scaled.bmp.width, f.width) << "decoded smaller";
                } else if (!f.exact_scale && f.halvings == 0) {
                    EXPECT_EQ(scaled.bmp.width, f.width) << "no level to leave out";
                }
                // Shown as the edit window shows it: from at least PREVIEW_PIXELS_PER_SHOWN
                // pixels for each one shown, here exactly that many, against the same view made
                // from the full decoding.
                const int shown_w = std::max(1, static_cast<int>(least_w / PREVIEW_PIXELS_PER_SHOWN));
                const int shown_h = std::max(1, static_cast<int>(least_h / PREVIEW_PIXELS_PER_SHOWN));
                Record expected(BMP_TYPE_TOPDOWN), got(BMP_TYPE_TOPDOWN);
                ASSERT_EQ(bmp_resample(expected.get(), full.get(), 0, 0, full.bmp.width, full.bmp.height, shown_w, shown_h), 0);
                ASSERT_EQ(bmp_resample(got.get(), scaled.get(), 0, 0, scaled.bmp.width, scaled.bmp.height, shown_w, shown_h), 0);
                const Difference d = compare(got.bmp, expected.bmp);
                std::printf("[ %s at %d/8: %d x %d, mean difference %.3f, largest %d ]\n", f.file, eighths,
                            scaled.bmp.width, scaled.bmp.height, d.mean, d.largest);
                EXPECT_LE(d.mean, 1.5) << "largest " << d.largest;
                EXPECT_LE(d.largest, kLargest) << "mean " << d.mean;
            }
        }
    }
}

// An animated WebP gives its first frame whole, whatever the scale asked for.
TEST_F(ScaledDecode, AnAnimationsFirstFrameComesWhole)
{
    const std::string red = dir_->file("red.png"), blue = dir_->file("blue.png"), anim = dir_->file("anim.webp");
    ASSERT_EQ(kt::run_program({"/usr/bin/convert", "-size", "64x48", "xc:red", red}).status, 0);
    ASSERT_EQ(kt::run_program({"/usr/bin/convert", "-size", "64x48", "xc:blue", blue}).status, 0);
    ASSERT_EQ(kt::run_program({"/usr/bin/img2webp", "-loop", "0", "-lossless", red, "-d", "100", blue, "-o", anim}).status, 0);
    const PictureFormat *format = decode_format_for_name(anim);
    ASSERT_NE(format, nullptr);
    Record scaled;
    ASSERT_EQ(format->read_scaled(scaled.get(), anim.c_str(), 2), 0);
    EXPECT_EQ(scaled.bmp.width, 64);
    EXPECT_EQ(scaled.bmp.height, 48);
    const unsigned char *p = bmp_row(scaled.get(), 10) + 3 * 10;
    EXPECT_EQ(p[0], 255); // red, R first in a top-down record
    EXPECT_EQ(p[2], 0);
}

} // namespace

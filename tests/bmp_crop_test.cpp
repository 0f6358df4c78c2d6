/*
 * Checks cropping, sharpening and a chain of picture operations by comparing them as top-down RGB
 * lists, which kt::colours extracts whatever the depth or row order, so one expected list serves
 * every kind in kKinds. The crop and sharpen cases use small pictures with seeded or hand-made
 * pixels and expected values worked out by hand. The fixture at the end decodes a real photo,
 * keeps its PPM in a temporary directory, and compares cropping and turning with the netpbm tools.
 * Several operations work in place, so a test that needs the earlier state saves its colours or a
 * copy first. The allocator's failure limit is shared state, and the test that sets it also lifts
 * it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "bmp/bmp_crop.h"
#include "bmp/bmp_sharpen.h"
#include "bmp/bmp_resample.h"
#include "bmp/bmp_rotate.h"
#include "bmp/bmp_tone.h"
#include "support/bmp_pictures.h"
#include "mem/zyq_mem.h"

namespace {

using kt::Bytes;
using kt::Pic;
using kt::Kind;
using kt::kKinds;
using kt::random_picture;

// The colours of the rectangle [left, right] x [top, bottom] of a top-down colour list.
Bytes cut(const Bytes &rgb, int width, int left, int top, int right, int bottom)
{
    // Both edges are inclusive, hence the + 1 on right. On a 9-wide picture, left 2 and right 4 in
    // row 1 take bytes 33 up to but not including 42, which is three pixels.
    Bytes out;
    for (int y = top; y <= bottom; y++)
        out.insert(out.end(), rgb.begin() + (y * width + left) * 3, rgb.begin() + (y * width + right + 1) * 3);
    return out;
}

TEST(Crop, RectanglesInsideAndPartlyOutside)
{
    // (x0, y0, w, h) on a 9 x 7 picture, and the part of the picture it keeps.
    struct Case {
        // The requested rectangle as origin and size; the next four fields are the inclusive edges
        // that survive clipping. For {5, -4, 10, 8} the columns 5..14 clip to 5..8 and the rows
        // -4..3 clip to 0..3, so a 4 x 4 picture remains.
        int x0, y0, w, h;
        int left, top, right, bottom;
    };
    const Case cases[] = {
        {2, 1, 3, 4, 2, 1, 4, 4},    {0, 6, 9, 1, 0, 6, 8, 6},   {8, 0, 1, 7, 8, 0, 8, 6},
        {0, 0, 1, 1, 0, 0, 0, 0},    {-3, 2, 6, 3, 0, 2, 2, 4},  {5, -4, 10, 8, 5, 0, 8, 3},
        {-1, -1, 20, 3, 0, 0, 8, 1}, {4, 5, 100, 100, 4, 5, 8, 6},
    };
    std::mt19937 rng(11);
    for (Kind k : kKinds)
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << c.x0 << "," << c.y0 << " " << c.w << "x" << c.h << " bpp " << k.bpp
                                            << " type " << k.type);
            Pic p;
            random_picture(p.get(), k, 9, 7, rng);
            const Bytes before = kt::colours(p.get());
            // Cropping must move the pixels within the existing buffer: the pointer and the
            // capacity are recorded here and must be unchanged afterwards, although the picture
            // becomes smaller.
            const unsigned char *buffer = p->data;
            const int capacity = p->size_allocated;
            bmp_crop(p.get(), c.x0, c.y0, c.w, c.h);
            EXPECT_EQ(p->width, c.right - c.left + 1);
            EXPECT_EQ(p->height, c.bottom - c.top + 1);
            EXPECT_EQ(p->bpp, k.bpp);
            EXPECT_EQ(p->type, k.type);
            EXPECT_EQ(p->data, buffer);
            EXPECT_EQ(p->size_allocated, capacity);
            EXPECT_EQ(kt::colours(p.get()), cut(before, 9, c.left, c.top, c.right, c.bottom));
        }
}

TEST(Crop, WholePictureOrNothingOfItChangesNothing)
{
    std::mt19937 rng(12);
    // Two kinds of request leave the picture alone: rectangles that cover all of it, and
    // rectangles that share no pixel with it. The second kind starts at column 9 or row 7, ends at
    // column -1 ({-4, 0, 4, 7}), or has a zero or negative size.
    const int rects[][4] = {{0, 0, 9, 7}, {0, 0, 50, 50}, {-5, -5, 30, 30}, {9, 0, 3, 3},
                            {0, 7, 2, 2}, {-4, 0, 4, 7}, {2, 2, 0, 3},    {2, 2, 3, -1}};
    for (Kind k : kKinds)
        for (auto &r : rects) {
            Pic p;
            random_picture(p.get(), k, 9, 7, rng);
            // The whole allocation is compared, not just the colours, so a stray write to row
            // padding would also fail the test.
            const Bytes before(p->data, p->data + p->size_allocated);
            bmp_crop(p.get(), r[0], r[1], r[2], r[3]);
            EXPECT_EQ(p->width, 9);
            EXPECT_EQ(p->height, 7);
            EXPECT_EQ(Bytes(p->data, p->data + p->size_allocated), before);
        }
}

TEST(Crop, WindibRowsTakeTheNewPadding)
{
    // 24-bit, 5 wide (16-byte rows) cut to 3 wide: 12-byte rows, bottom row first.
    std::mt19937 rng(13);
    const Bytes rgb = kt::random_bytes(rng, 5 * 4 * 3);
    Pic p;
    // The width of 5 gives 15 bytes of pixels a row, padded to 16. After the crop a row has 9
    // bytes padded to 12, so each row's start moves and the rows have to be packed again.
    kt::make24(p.get(), 5, 4, BMP_TYPE_WINDIB, rgb);
    bmp_crop(p.get(), 1, 1, 3, 2);
    ASSERT_EQ(bmp_bytewidth(p.get()), 12);
    for (int n = 0; n < 2; n++)
        for (int x = 0; x < 3; x++) {
            const uint8_t *c = &rgb[static_cast<size_t>(((2 - n) * 5 + 1 + x) * 3)]; // stored row 0 is picture row 2
            const uint8_t *q = p->data + n * 12 + x * 3;
            // Stored pixels are B, G, R while the colour list is R, G, B, so the expected triple
            // is reversed.
            EXPECT_EQ(Bytes(q, q + 3), (Bytes{c[2], c[1], c[0]}));
        }
}

// The kernel's weights are divided by their sum, also where the border cuts the kernel off, so a
// uniform colour must come out unchanged at edges and corners too. The destination is a fresh
// record, and the result is top-down 24-bit whatever the source's type and depth.
TEST(Sharpen, FlatPictureStaysFlat)
{
    for (Kind k : kKinds) {
        Pic p, d;
        if (k.bpp == 24) {
            Bytes rgb;
            for (int i = 0; i < 6 * 4; i++) rgb.insert(rgb.end(), {200, 17, 90});
            kt::make24(p.get(), 6, 4, k.type, rgb);
        } else {
            // Each pixel is index 3, and the palette's fourth triple, bytes 9 to 11, is the same
            // 200, 17, 90 as in the 24-bit branch, so one expected list fits both.
            kt::make8(p.get(), 6, 4, k.type, Bytes(24, 3), {0, 0, 0, 0, 0, 0, 0, 0, 0, 200, 17, 90});
        }
        bmp_sharpen(d.get(), p.get());
        EXPECT_EQ(d->bpp, 24);
        EXPECT_EQ(d->type, BMP_TYPE_TOPDOWN);
        Bytes flat;
        for (int i = 0; i < 6 * 4; i++) flat.insert(flat.end(), {200, 17, 90});
        EXPECT_EQ(kt::colours(d.get()), flat);
    }
}

TEST(Sharpen, IsolatedBrightPixel)
{
    // 200 on black, in an 8-bit grey picture: the pixel goes to 255, every neighbour to 0;
    // at the corner the cut-off kernel weighs 1.5, so 1.8 * 200 / 1.5 = 240.
    Bytes ramp;
    // Three equal bytes per entry make index i the grey level i, so the indices below can be read
    // as brightness.
    for (int i = 0; i < 256; i++) ramp.insert(ramp.end(), 3, uint8_t(i));
    Bytes index(5 * 5, 0);
    index[2 * 5 + 2] = 200;
    index[0] = 200;
    index[1] = 10;
    Pic p, d;
    kt::make8(p.get(), 5, 5, BMP_TYPE_WINDIB, index, ramp);
    // The destination's own type, set before the call, decides the layout of the result.
    bmp_set_type(d.get(), BMP_TYPE_WINDIB);
    bmp_sharpen(d.get(), p.get());
    EXPECT_EQ(d->bpp, 24);
    EXPECT_EQ(d->type, BMP_TYPE_WINDIB);
    const Bytes out = kt::colours(d.get());
    auto at = [&](int x, int y) { return Bytes(out.begin() + (y * 5 + x) * 3, out.begin() + (y * 5 + x) * 3 + 3); };
    // 1.8 * 200 = 360 is clamped to 255. A black neighbour gets -0.1 * 200 = -20 or less and is
    // clamped to 0.
    EXPECT_EQ(at(2, 2), Bytes(3, 255));
    for (auto [x, y] : {std::pair{1, 1}, {2, 1}, {3, 1}, {1, 2}, {3, 2}, {1, 3}, {2, 3}, {3, 3}})
        EXPECT_EQ(at(x, y), Bytes(3, 0)) << x << "," << y;
    // Corner: (1.8 * 200 - 0.1 * 10) / 1.5 = 239.33 -> 239.
    EXPECT_EQ(at(0, 0), Bytes(3, 239));
    // This corner's neighbours are all black, so nothing reaches it from the pixel at (2, 2).
    EXPECT_EQ(at(4, 4), Bytes(3, 0));
}

TEST(Sharpen, InPlaceAndWithoutMemory)
{
    std::mt19937 rng(14);
    Pic p, q, d;
    random_picture(p.get(), kKinds[3], 6, 5, rng);
    // The copy has to be taken before the in-place call overwrites p; it is the source of the
    // reference result in d.
    ASSERT_EQ(bmp_copy(q.get(), p.get()), 1);
    bmp_set_type(d.get(), BMP_TYPE_WINDIB);
    bmp_sharpen(d.get(), q.get());
    bmp_sharpen(p.get(), p.get()); // the same record: worked from a copy
    EXPECT_EQ(p->bpp, 24);
    EXPECT_EQ(kt::colours(p.get()), kt::colours(d.get()));

    Pic small;
    kt::make24(small.get(), 1, 1, BMP_TYPE_TOPDOWN, {1, 2, 3});
    // From here allocation fails. The 1 x 1 destination is too small for a 6 x 5 result, so
    // sharpening cannot get its memory and must leave the old picture intact. The limit is lifted
    // straight after the call, as it would otherwise stay in force for later allocations.
    zyq_mem_set_fail_limit(0);
    bmp_sharpen(small.get(), q.get());
    zyq_mem_set_fail_limit(-1);
    EXPECT_EQ(small->width, 1);
    EXPECT_EQ(kt::colours(small.get()), (Bytes{1, 2, 3}));
}

// A bundled sample photo, decoded by djpeg, taken through the operations the way the
// program uses them; the results are written as PPM files and compared with netpbm's.
class SamplePhoto : public testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so the tests can rely on
        // photo, w, h and rgb being filled.
        auto r = kt::run_program({"/usr/bin/djpeg", "-pnm", kt::source_path("samples/garden.jpg")});
        ASSERT_EQ(r.status, 0) << r.err;
        ASSERT_TRUE(kt::parse_ppm(r.out, &w, &h, &rgb));
        ASSERT_TRUE(kt::write_file(dir.file("garden.ppm"), r.out));
        kt::make24(photo.get(), w, h, BMP_TYPE_WINDIB, rgb);
    }

    // Runs a shell command in the temporary directory, so pipelines and plain file names such as
    // garden.ppm work, and returns the raster of the PPM it prints. The checks are EXPECT because
    // ASSERT cannot be used in a function that returns a value. The size is dropped, so the caller
    // has to supply it.
    Bytes netpbm(const std::string &command)
    {
        kt::ProcOptions opts;
        opts.cwd = dir.path();
        auto r = kt::run_program({"/bin/sh", "-c", command}, opts);
        EXPECT_EQ(r.status, 0) << r.err;
        int ew = 0, eh = 0;
        Bytes out;
        EXPECT_TRUE(kt::parse_ppm(r.out, &ew, &eh, &out));
        return out;
    }

    void save(const std::string &name, BMPIMAGE *b)
    {
        ASSERT_TRUE(kt::write_file(dir.file(name), kt::ppm(b->width, b->height, kt::colours(b))));
    }

    kt::TempDir dir;
    // The operations may change photo in place; w, h and rgb keep the picture as it was decoded.
    Pic photo;
    int w = 0, h = 0;
    Bytes rgb;
};

TEST_F(SamplePhoto, CropAndTurnMatchPamcutAndPamflip)
{
    bmp_crop(photo.get(), 37, 21, 211, 150);
    // A turn by -90 is clockwise, while pamflip counts anticlockwise, hence -r270 below. The 211 x
    // 150 crop becomes 150 x 211, the size written into the expected PPM.
    ASSERT_EQ(bmp_rotate_right_angle(photo.get(), -90), 1);
    save("ours.ppm", photo.get());
    const Bytes expected = netpbm("pamcut -left 37 -top 21 -width 211 -height 150 garden.ppm | pamflip -r270");
    EXPECT_EQ(kt::read_file(dir.file("ours.ppm")), kt::ppm(150, 211, expected));
}

TEST_F(SamplePhoto, PreviewChainAndSharpening)
{
    // The preview: a crop scaled so that its larger side is 800, turned, toned.
    Pic view;
    // The source is given by its corners, right and bottom exclusive: 290 - 40 = 250 by 230 - 30 =
    // 200, scaled by 3.2 to 800 x 640. Success is 0 here but 1 for the turn, which then makes the
    // view 640 x 800.
    ASSERT_EQ(bmp_resample(view.get(), photo.get(), 40, 30, 290, 230, 800, 640), 0);
    ASSERT_EQ(bmp_rotate_right_angle(view.get(), 90), 1);
    bmp_gamma_correct(view.get(), view.get(), 1.4);
    bmp_contrast_adjust(view.get(), view.get(), 1.3);
    save("preview.ppm", view.get());
    auto r = kt::run_program({"/usr/bin/pnmfile", dir.file("preview.ppm")});
    EXPECT_NE(r.out.find("640 by 800"), std::string::npos) << r.out;

    // Scaling a turned crop equals turning the scaled crop (whole cells, no mixing).
    Pic turned, scaled_first;
    // The crop works in place, and the untouched photo is needed again for scaled_first and for
    // sharpening.
    ASSERT_EQ(bmp_copy(turned.get(), photo.get()), 1);
    bmp_crop(turned.get(), 40, 30, 250, 200);
    ASSERT_EQ(bmp_rotate_90(turned.get()), 1);
    // Both routes enlarge by exactly 2, from 200 x 250 here and from 250 x 200 on the next line.
    // Each source pixel becomes a 2 x 2 block, so the order of turning and scaling cannot change
    // any colour.
    ASSERT_EQ(bmp_resample(view.get(), turned.get(), 0, 0, 200, 250, 400, 500), 0);
    ASSERT_EQ(bmp_resample(scaled_first.get(), photo.get(), 40, 30, 290, 230, 500, 400), 0);
    ASSERT_EQ(bmp_rotate_90(scaled_first.get()), 1);
    EXPECT_EQ(kt::colours(view.get()), kt::colours(scaled_first.get()));

    // Sharpening the photo keeps its size and changes edges, not flat areas.
    Pic sharp;
    bmp_set_type(sharp.get(), BMP_TYPE_WINDIB);
    bmp_sharpen(sharp.get(), photo.get());
    save("sharp.ppm", sharp.get());
    EXPECT_EQ(sharp->width, w);
    EXPECT_EQ(sharp->height, h);
    EXPECT_NE(kt::colours(sharp.get()), rgb);
    r = kt::run_program({"/usr/bin/pnmfile", dir.file("sharp.ppm")});
    EXPECT_NE(r.out.find(std::to_string(w) + " by " + std::to_string(h)), std::string::npos) << r.out;
}

} // namespace

/*
 * Checks quarter turns, half turns and mirroring of pictures changed in place, in both depths and
 * both row layouts. Small cases use the numbered colours of kP, from which row_of builds the
 * source as well as the expected rows, and make stores a picture either as 24-bit pixels or as
 * indices with a palette. Results are read back through kt::colours, so one expectation serves all
 * four kinds. The last test takes its expected pictures from an external program instead.
 */
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "bmp/bmp_rotate.h"
#include "support/bmp_pictures.h"
#include "mem/zyq_mem.h"

namespace {

using kt::Bytes;
using kt::Pic;

// The 3 x 2 picture p1 p2 p3 / p4 p5 p6, each pixel a colour of its own.
const Bytes kP[7] = {{}, {10, 11, 12}, {20, 21, 22}, {30, 31, 32}, {40, 41, 42}, {50, 51, 52}, {60, 61, 62}};

Bytes row_of(std::initializer_list<int> pixels)
{
    Bytes out;
    for (int p : pixels) out.insert(out.end(), kP[p].begin(), kP[p].end());
    return out;
}

struct Kind {
    int bpp, type;
};
const Kind kKinds[] = {{24, BMP_TYPE_TOPDOWN}, {24, BMP_TYPE_WINDIB}, {8, BMP_TYPE_TOPDOWN}, {8, BMP_TYPE_WINDIB}};

// A picture in the given depth and layout; 8-bit ones carry the colours in their palette.
void make(BMPIMAGE *b, Kind k, int w, int h, const Bytes &rgb)
{
    if (k.bpp == 24) return kt::make24(b, w, h, k.type, rgb);
    Bytes index;
    // Each pixel's index is its own position, so rgb can serve directly as the palette. An index
    // is one byte, so w * h must not exceed 256.
    for (int i = 0; i < w * h; i++) index.push_back(uint8_t(i));
    kt::make8(b, w, h, k.type, index, rgb);
}

void make_3x2(BMPIMAGE *b, Kind k) { make(b, k, 3, 2, row_of({1, 2, 3, 4, 5, 6})); }

TEST(RightAngle, ThreeByTwoPictureTurnedEveryWay)
{
    struct Case {
        const char *name;
        std::function<int(BMPIMAGE *)> turn;
        Bytes rows;
    };
    // Rows are listed top to bottom at the new width. 90 turns left, so the right-hand column p3
    // p6 becomes the top row; 270 turns right, so the left-hand column read upwards, p4 p1, does.
    const Case cases[] = {
        {"90", bmp_rotate_90, row_of({3, 6, 2, 5, 1, 4})},
        {"270", bmp_rotate_270, row_of({4, 1, 5, 2, 6, 3})},
        {"180", [](BMPIMAGE *b) { return bmp_rotate_right_angle(b, 180); }, row_of({6, 5, 4, 3, 2, 1})},
    };
    for (Kind k : kKinds)
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.name) + " bpp " + std::to_string(k.bpp) + " type " + std::to_string(k.type));
            Pic p;
            make_3x2(p.get(), k);
            EXPECT_EQ(c.turn(p.get()), 1);
            // Of the three names only 180 starts with 1; the other two turns swap width and
            // height.
            const bool quarter = c.name[0] != '1';
            EXPECT_EQ(p->width, quarter ? 2 : 3);
            EXPECT_EQ(p->height, quarter ? 3 : 2);
            EXPECT_EQ(p->bpp, k.bpp);
            EXPECT_EQ(p->type, k.type);
            EXPECT_EQ(kt::colours(p.get()), c.rows);
        }
}

TEST(RightAngle, AngleChoosesTheNearestTurn)
{
    enum Turn { None, Left, Right, Half };
    // Angles count modulo 360, and a boundary belongs to the turn that follows it: 44 does
    // nothing, 45 and 134 turn left, 135 is a half turn, 225 turns right and 315 does nothing
    // again. -1000000 plus 2778 * 360 is 80, hence a left turn.
    const std::pair<int, Turn> cases[] = {{-90, Right}, {270, Right}, {630, Right}, {44, None},  {315, None},
                                          {45, Left},   {134, Left},  {180, Half},  {-180, Half}, {0, None},
                                          {359, None},  {-45, None},  {225, Right}, {135, Half},  {-1000000, Left}};
    for (auto [angle, turn] : cases) {
        SCOPED_TRACE(angle);
        Pic p, expected;
        make_3x2(p.get(), kKinds[1]);
        make_3x2(expected.get(), kKinds[1]);
        if (turn == Left) bmp_rotate_90(expected.get());
        if (turn == Right) bmp_rotate_270(expected.get());
        if (turn == Half) {
            // Mirroring along both axes equals a half turn, so the expected picture is built
            // without calling the function under test.
            bmp_flip_horizontal(expected.get());
            bmp_flip_vertical(expected.get());
        }
        // Angles that leave the picture alone return 1 as well; 0 stands for failure.
        EXPECT_EQ(bmp_rotate_right_angle(p.get(), angle), 1);
        EXPECT_EQ(p->width, expected->width);
        EXPECT_EQ(kt::colours(p.get()), kt::colours(expected.get()));
    }
}

TEST(RightAngle, WindibRowsArePaddedForTheNewWidth)
{
    // 3 x 5 has 12-byte rows; turned it is 5 x 3 with 16-byte rows, bottom row first, B G R.
    std::mt19937 rng(7);
    const Bytes rgb = kt::random_bytes(rng, 3 * 5 * 3);
    Pic p;
    kt::make24(p.get(), 3, 5, BMP_TYPE_WINDIB, rgb);
    ASSERT_EQ(bmp_rotate_270(p.get()), 1);
    ASSERT_EQ(p->width, 5);
    ASSERT_EQ(p->height, 3);
    EXPECT_EQ(bmp_bytewidth(p.get()), 16);
    // The turned picture needs 3 * 16 = 48 bytes, but the old one took 5 * 12 = 60, so a larger
    // buffer may have been kept.
    EXPECT_GE(p->size_allocated, 48);
    for (int y = 0; y < 3; y++)
        for (int x = 0; x < 5; x++) {
            // Turned right: new pixel (x, y) is old pixel (y, 4 - x).
            const uint8_t *old = &rgb[static_cast<size_t>(((4 - x) * 3 + y) * 3)];
            // Row y is stored at (2 - y) * 16 because the bottom row comes first. New pixel (0, 0)
            // is old pixel (0, 4), read from byte 36 of rgb and expected at byte 32 of data.
            const uint8_t *now = p->data + (2 - y) * 16 + x * 3;
            EXPECT_EQ(now[0], old[2]);
            EXPECT_EQ(now[1], old[1]);
            EXPECT_EQ(now[2], old[0]);
        }
}

TEST(RightAngle, PaletteAndTinyPictures)
{
    Pic p;
    make_3x2(p.get(), {8, BMP_TYPE_WINDIB});
    p->red[200] = 1; // an entry no pixel uses
    // Only the palette of this copy is used afterwards; its data pointer may be stale once the
    // turn has replaced the buffer.
    BMPIMAGE before = p.bmp;
    ASSERT_EQ(bmp_rotate_90(p.get()), 1);
    EXPECT_EQ(0, std::memcmp(before.red, p->red, sizeof before.red));
    EXPECT_EQ(0, std::memcmp(before.green, p->green, sizeof before.green));
    EXPECT_EQ(0, std::memcmp(before.blue, p->blue, sizeof before.blue));

    for (Kind k : kKinds) {
        Pic one;
        make(one.get(), k, 1, 1, kP[1]);
        for (int angle : {90, 180, 270}) EXPECT_EQ(bmp_rotate_right_angle(one.get(), angle), 1);
        bmp_flip_horizontal(one.get());
        bmp_flip_vertical(one.get());
        EXPECT_EQ(one->width, 1);
        EXPECT_EQ(one->height, 1);
        EXPECT_EQ(kt::colours(one.get()), kP[1]);

        Pic column;
        // A left turn takes the top pixel to the left end, so the column keeps its order as a row.
        // In 24-bit WINDIB the row length grows from 4 bytes to 12.
        make(column.get(), k, 1, 3, row_of({1, 2, 3}));
        ASSERT_EQ(bmp_rotate_90(column.get()), 1);
        EXPECT_EQ(column->width, 3);
        EXPECT_EQ(column->height, 1);
        EXPECT_EQ(kt::colours(column.get()), row_of({1, 2, 3}));
    }
}

TEST(RightAngle, FailedQuarterTurnLeavesThePictureAsItWas)
{
    // A 4 x 1 WINDIB picture needs 12 bytes; turned, 16. The copy fits under the limit,
    // the larger buffer doesn't.
    Pic p;
    const Bytes rgb = row_of({1, 2, 3, 4});
    kt::make24(p.get(), 4, 1, BMP_TYPE_WINDIB, rgb);
    // The limit below relies on this exact size. One row of 4 pixels fills 12 bytes, while 1 x 4
    // needs four rows padded from 3 bytes to 4.
    ASSERT_EQ(p->size_allocated, 12);
    for (auto turn : {bmp_rotate_90, bmp_rotate_270}) {
        // The limit stays in force until it is changed, so both calls below meet it.
        zyq_mem_set_fail_limit(12);
        EXPECT_EQ(turn(p.get()), 0);
        EXPECT_EQ(bmp_rotate_right_angle(p.get(), 90), 0);
        zyq_mem_set_fail_limit(-1);
        EXPECT_EQ(p->width, 4);
        EXPECT_EQ(p->height, 1);
        EXPECT_EQ(p->size_allocated, 12);
        EXPECT_EQ(kt::colours(p.get()), rgb);
    }
    // No copy can be had at all.
    zyq_mem_set_fail_limit(0);
    EXPECT_EQ(bmp_rotate_270(p.get()), 0);
    zyq_mem_set_fail_limit(-1);
    EXPECT_EQ(kt::colours(p.get()), rgb);
}

// netpbm's pamflip is the independent judge: every operation, on random pictures of
// odd and even sizes (one taller than a band of rows turned together), in each depth
// and layout.
TEST(RightAngle, AgreesWithPamflip)
{
    kt::TempDir dir;
    std::mt19937 rng(42);
    struct Op {
        const char *flag;
        std::function<void(BMPIMAGE *)> apply;
    };
    const Op ops[] = {
        {"-r90", [](BMPIMAGE *b) { bmp_rotate_90(b); }},
        {"-r270", [](BMPIMAGE *b) { bmp_rotate_270(b); }},
        {"-r180", [](BMPIMAGE *b) { bmp_rotate_right_angle(b, 180); }},
        {"-lr", bmp_flip_horizontal},
        {"-tb", bmp_flip_vertical},
    };
    for (auto [w, h] : {std::pair{7, 5}, {6, 9}, {1, 4}, {13, 2}, {5, 37}})
        for (Kind k : kKinds) {
            const Bytes index = kt::random_bytes(rng, size_t(w) * static_cast<size_t>(h));
            const Bytes palette = kt::random_bytes(rng, 768);
            Bytes rgb = kt::random_bytes(rng, size_t(w) * static_cast<size_t>(h) * 3);
            // pamflip gets plain RGB, so for 8-bit pictures the random colours are replaced by
            // those the indices pick from the palette. Both sides then start from the same
            // picture.
            if (k.bpp == 8)
                for (size_t i = 0; i < index.size(); i++)
                    for (int c = 0; c < 3; c++) rgb[i * 3 + static_cast<size_t>(c)] = palette[static_cast<size_t>(index[i] * 3 + c)];
            const std::string in = dir.file("in.ppm");
            ASSERT_TRUE(kt::write_file(in, kt::ppm(w, h, rgb)));
            for (const Op &op : ops) {
                SCOPED_TRACE(std::string(op.flag) + " " + std::to_string(w) + "x" + std::to_string(h) + " bpp " +
                             std::to_string(k.bpp) + " type " + std::to_string(k.type));
                auto r = kt::run_program({"/usr/bin/pamflip", op.flag, in});
                ASSERT_EQ(r.status, 0) << r.err;
                int ew = 0, eh = 0;
                Bytes expected;
                ASSERT_TRUE(kt::parse_ppm(r.out, &ew, &eh, &expected));
                // The operations work in place, so each one needs a new picture.
                Pic p;
                if (k.bpp == 24)
                    kt::make24(p.get(), w, h, k.type, rgb);
                else
                    kt::make8(p.get(), w, h, k.type, index, palette);
                // The wrappers drop the return codes of the turns; a failed turn shows up as a
                // wrong size or wrong colours.
                op.apply(p.get());
                EXPECT_EQ(p->width, ew);
                EXPECT_EQ(p->height, eh);
                EXPECT_EQ(kt::colours(p.get()), expected);
            }
        }
}

} // namespace

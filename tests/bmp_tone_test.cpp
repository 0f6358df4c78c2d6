/*
 * Checks contrast and gamma changes, the widening of 8-bit records to 24 bits and the exchange of
 * red and blue. The tone operations map channel values through a table of 256 entries, which
 * table_of recovers by running an operation over the ramp picture. The table tests look at single
 * entries, while the others compare whole pictures across depths, layouts and separate
 * destinations. contrast and gamma wrap the two functions as a Tone, so the same helpers serve
 * both.
 */
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "bmp/bmp_tone.h"
#include "support/bmp_pictures.h"
#include "mem/zyq_mem.h"

namespace {

using kt::Bytes;
using kt::Pic;

// A 256 x 1 picture whose pixel v is (v, v, 255 - v): one pass reads the whole table,
// and the blue channel shows that every channel gets the same one.
Bytes ramp()
{
    Bytes rgb;
    for (int v = 0; v < 256; v++) rgb.insert(rgb.end(), {uint8_t(v), uint8_t(v), uint8_t(255 - v)});
    return rgb;
}

using Tone = std::function<void(BMPIMAGE *, const BMPIMAGE *)>;

// The transfer table a tone operation applied, in place, in the given layout.
std::vector<int> table_of(const Tone &tone, int type = BMP_TYPE_WINDIB)
{
    Pic p;
    kt::make24(p.get(), 256, 1, type, ramp());
    tone(p.get(), p.get());
    const Bytes out = kt::colours(p.get());
    std::vector<int> table(256);
    for (int v = 0; v < 256; v++) {
        table[static_cast<size_t>(v)] = out[static_cast<size_t>(v * 3)];
        EXPECT_EQ(out[static_cast<size_t>(v * 3 + 1)], table[static_cast<size_t>(v)]);
        // Input value v stands in the blue channel at pixel 255 - v; for v = 0 that is byte 255 *
        // 3 + 2 = 767. It has to come out as red's result for v.
        EXPECT_EQ(out[static_cast<size_t>((255 - v) * 3 + 2)], table[static_cast<size_t>(v)]);
    }
    return table;
}

Tone contrast(double c)
{
    return [c](BMPIMAGE *d, const BMPIMAGE *s) { bmp_contrast_adjust(d, s, c); };
}
Tone gamma(double g)
{
    return [g](BMPIMAGE *d, const BMPIMAGE *s) { bmp_gamma_correct(d, s, g); };
}

TEST(Tone, ContrastTable)
{
    const auto one = table_of(contrast(1)), zero = table_of(contrast(0)), minus = table_of(contrast(-1));
    for (int v = 0; v < 256; v++) {
        EXPECT_EQ(one[static_cast<size_t>(v)], v);
        EXPECT_EQ(zero[static_cast<size_t>(v)], 128);
        EXPECT_EQ(minus[static_cast<size_t>(v)], 255 - v);
    }
    const auto half = table_of(contrast(0.5)), two = table_of(contrast(2));
    // The expected numbers fit a straight line through 127.5, rounded. At 0.5, value 0 gives 127.5
    // - 63.75 = 63.75, so 64, and 255 gives 191.25, so 191. At factor 0 everything is 127.5, which
    // becomes 128.
    EXPECT_EQ(half[0], 64);
    EXPECT_EQ(half[255], 191);
    EXPECT_EQ(half[128], 128);
    EXPECT_EQ(two[0], 0);
    EXPECT_EQ(two[255], 255);
    // The straight line would give about 0.5 here, so 18 shows that factor 2 uses the S-curve.
    EXPECT_EQ(two[64], 18);
    for (int v = 1; v < 256; v++) EXPECT_GE(two[static_cast<size_t>(v)], two[static_cast<size_t>(v - 1)]); // the S-curve keeps the order
    // 1.5 is still the clipped straight line (the S-curve would map 64 to 29).
    const auto edge = table_of(contrast(1.5)), minus_edge = table_of(contrast(-1.5));
    // 127.5 - 1.5 * 63.5 = 32.25 gives 32, and the negative factor mirrors it to 222.75, so 223.
    // Value 0 would fall to -63.75 and is clipped to 0.
    EXPECT_EQ(edge[64], 32);
    EXPECT_EQ(edge[0], 0);
    EXPECT_EQ(minus_edge[64], 223);
    const auto steep = table_of(contrast(-3));
    EXPECT_EQ(steep[0], 255);
    EXPECT_EQ(steep[255], 0);
}

TEST(Tone, GammaTable)
{
    const auto one = table_of(gamma(1)), two = table_of(gamma(2)), zero = table_of(gamma(0));
    // The expected entries fit 255 * (v / 256) ^ (1 / g), rounded. Dividing by 256 keeps 255 from
    // mapping to itself even at gamma 1, as 255 * 255 / 256 is about 254.004. At gamma 2, 64 gives
    // 255 * 0.5 = 127.5, so 128.
    EXPECT_EQ(one[255], 254);
    EXPECT_EQ(one[128], 128);
    EXPECT_EQ(one[0], 0);
    EXPECT_EQ(two[64], 128);
    // Gamma 0 must still yield a definite table, black up to 250 and only 5 at the top, and a
    // negative gamma must yield the same one.
    EXPECT_EQ(zero[255], 5);
    for (int v = 0; v <= 250; v++) EXPECT_EQ(zero[static_cast<size_t>(v)], 0) << v;
    EXPECT_EQ(table_of(gamma(-3)), zero);
}

TEST(Tone, BothLayoutsAndDepthsGiveTheSameColours)
{
    std::mt19937 rng(9);
    const Bytes index = kt::random_bytes(rng, 7 * 3), palette = kt::random_bytes(rng, 768);
    Bytes rgb;
    for (uint8_t i : index) rgb.insert(rgb.end(), palette.begin() + i * 3, palette.begin() + i * 3 + 3);
    for (const Tone &tone : {contrast(2.5), contrast(-0.7), gamma(1.8), gamma(0.6)}) {
        Pic top, dib, p8;
        kt::make24(top.get(), 7, 3, BMP_TYPE_TOPDOWN, rgb);
        // Rows of 7 pixels take 21 bytes top-down but 24 here, so a wrong row step would shift the
        // colours.
        kt::make24(dib.get(), 7, 3, BMP_TYPE_WINDIB, rgb);
        kt::make8(p8.get(), 7, 3, BMP_TYPE_WINDIB, index, palette);
        tone(top.get(), top.get());
        tone(dib.get(), dib.get());
        tone(p8.get(), p8.get()); // an 8-bit record in place is expanded first
        EXPECT_EQ(p8->bpp, 24);
        EXPECT_EQ(kt::colours(dib.get()), kt::colours(top.get()));
        EXPECT_EQ(kt::colours(p8.get()), kt::colours(top.get()));
    }
}

TEST(Tone, IntoAnotherRecord)
{
    std::mt19937 rng(10);
    const Bytes index = kt::random_bytes(rng, 5 * 4), palette = kt::random_bytes(rng, 768);
    Pic src, dest, same;
    kt::make8(src.get(), 5, 4, BMP_TYPE_TOPDOWN, index, palette);
    kt::make8(same.get(), 5, 4, BMP_TYPE_TOPDOWN, index, palette);
    bmp_set_type(dest.get(), BMP_TYPE_WINDIB);
    bmp_gamma_correct(dest.get(), src.get(), 1.7);
    EXPECT_EQ(dest->width, 5);
    EXPECT_EQ(dest->height, 4);
    EXPECT_EQ(dest->bpp, 24);
    EXPECT_EQ(dest->type, BMP_TYPE_WINDIB); // keeps its layout
    EXPECT_EQ(src->bpp, 8);                 // the source is only read
    // A null source makes the record its own source: the 8-bit record is changed in place and must
    // match what was written to dest.
    bmp_gamma_correct(same.get(), nullptr, 1.7);
    EXPECT_EQ(kt::colours(dest.get()), kt::colours(same.get()));

    // A destination that can't be grown is left alone.
    Pic small;
    kt::make24(small.get(), 1, 1, BMP_TYPE_TOPDOWN, {1, 2, 3});
    zyq_mem_set_fail_limit(0);
    bmp_contrast_adjust(small.get(), src.get(), 2);
    zyq_mem_set_fail_limit(-1);
    EXPECT_EQ(small->width, 1);
    EXPECT_EQ(kt::colours(small.get()), (Bytes{1, 2, 3}));
}

TEST(Tone, PromoteFiveWideEightBitRecord)
{
    const Bytes index = {0, 1, 2, 3, 4, 4, 3, 2, 1, 0};
    const Bytes palette = {10, 11, 12, 20, 21, 22, 30, 31, 32, 40, 41, 42, 50, 51, 52};
    for (int type : {BMP_TYPE_WINDIB, BMP_TYPE_TOPDOWN}) {
        Pic p;
        kt::make8(p.get(), 5, 2, type, index, palette);
        const Bytes colours = kt::colours(p.get());
        EXPECT_EQ(bmp_bytewidth(p.get()), type == BMP_TYPE_WINDIB ? 8 : 5);
        // Nonzero means that the record was converted. 0 stands both for a record that is 24-bit
        // already and for lack of memory, so a caller has to look at bpp to tell them apart.
        ASSERT_NE(bmp_promote_to_24(p.get()), 0);
        EXPECT_EQ(p->bpp, 24);
        const int row = type == BMP_TYPE_WINDIB ? 16 : 15;
        EXPECT_EQ(bmp_bytewidth(p.get()), row);
        EXPECT_EQ(kt::colours(p.get()), colours);
        // Raw bytes: stored rows `row` apart, B G R bottom-up or R G B top-down.
        for (int n = 0; n < 2; n++)
            for (int x = 0; x < 5; x++) {
                // With rows stored bottom-up, stored row n is picture row 1 - n. The two index
                // rows mirror each other, so taking the wrong one shows.
                const int y = type == BMP_TYPE_WINDIB ? 1 - n : n;
                const uint8_t *c = &palette[index[static_cast<size_t>(y * 5 + x)] * 3];
                const uint8_t *p24 = p->data + n * row + x * 3;
                const Bytes want = type == BMP_TYPE_WINDIB ? Bytes{c[2], c[1], c[0]} : Bytes{c[0], c[1], c[2]};
                EXPECT_EQ(Bytes(p24, p24 + 3), want);
            }
        EXPECT_EQ(bmp_promote_to_24(p.get()), 0); // already 24-bit
    }
    // Out of memory: still 8-bit and as it was.
    Pic p;
    kt::make8(p.get(), 5, 2, BMP_TYPE_WINDIB, index, palette);
    const Bytes before(p->data, p->data + 16);
    // The two 8-byte rows fit in 16 bytes; widened they need 2 * 16 = 32, which this limit
    // refuses.
    zyq_mem_set_fail_limit(16);
    EXPECT_EQ(bmp_promote_to_24(p.get()), 0);
    zyq_mem_set_fail_limit(-1);
    EXPECT_EQ(p->bpp, 8);
    EXPECT_EQ(Bytes(p->data, p->data + 16), before);
}

TEST(Tone, FlipRgb)
{
    Pic p24, p8;
    kt::make24(p24.get(), 3, 2, BMP_TYPE_WINDIB, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18});
    bmp24_flip_rgb(p24.get());
    EXPECT_EQ(kt::colours(p24.get()), (Bytes{3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10, 15, 14, 13, 18, 17, 16}));
    bmp24_flip_rgb(p24.get());
    EXPECT_EQ(kt::colours(p24.get()), (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}));
    kt::make8(p8.get(), 3, 1, BMP_TYPE_WINDIB, {1, 2, 3}, {});
    bmp24_flip_rgb(p8.get());
    // The bytes of an 8-bit record are indices and must stay as they are; exchanging them like
    // colours would give 3, 2, 1. The fourth byte is row padding.
    EXPECT_EQ(Bytes(p8->data, p8->data + 4), (Bytes{1, 2, 3, 0}));
}

} // namespace

/*
 * Checks the averaging of a picture window into a new size, against small cases with known answers
 * and byte for byte against a slow reference written here. ref_resample fetches colours through
 * ref_sample and averages them with ref_resample_1d, first along rows, then along columns. The
 * resample helper runs the real code into a fresh record and returns top-down R, G, B bytes, the
 * form the reference returns too, so the two compare directly. Tests that set an allocation limit
 * lift it again before going on.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <utility>

#include "bmp/bmp_resample.h"
#include "support/bmp_pictures.h"
#include "mem/zyq_mem.h"

namespace {

using kt::Bytes;
using kt::Pic;

// ---- The plain reference: one channel at a time through the whole intermediate picture,
// one line at a time, exactly as the averaging is defined. Samples past the loaded ones
// read as 0.

void ref_resample_1d(double *out, const double *samples, int n, double a, double b)
{
    // Output cell i averages the stretch from a + i * (b - a) / n to the same point for i + 1.
    // Each right edge is computed from a afresh, so rounding errors don't pile up, and it becomes
    // the next left edge, leaving no gap.
    double left = a;
    for (int i = 0; i < n; i++) {
        const double right = a + (i + 1) * ((b - a) / n);
        const int j = int(std::floor(left)), e = int(std::floor(right));
        if (j == e) {
            out[i] = samples[j];
        } else {
            // With 0, 90 stretched to three cells, the middle one runs from 2/3 to 4/3: 0 * 1/3 +
            // 90 * 1/3 = 30, divided by the width 2/3, gives 45. When right is a whole number,
            // samples[e] has weight 0 but is still read, so e may be one past the last loaded
            // sample.
            double sum = samples[j] * (j + 1 - left) + samples[e] * (right - e);
            for (int k = j + 1; k < e; k++) sum += samples[k];
            out[i] = sum / (right - left);
        }
        left = right;
    }
}

double ref_sample(const BMPIMAGE *src, int x, int y, int c)
{
    const uint8_t *p = src->data + kt::offset(src->width, src->height, src->bpp, src->type, x, y);
    if (src->bpp == 8) return c == 0 ? src->red[*p] : c == 1 ? src->green[*p] : src->blue[*p];
    // WINDIB stores B, G, R, so red, channel 0, is at byte 2; the top-down layout stores R, G, B.
    return p[src->type == BMP_TYPE_WINDIB ? 2 - c : c];
}

// Top-down R, G, B of the nx x ny result, or empty for an empty window.
Bytes ref_resample(const BMPIMAGE *src, double x0, double y0, double x1, double y1, int nx, int ny)
{
    auto clamp = [](double v, double hi) { return v < 0 ? 0 : v > hi ? hi : v; };
    x0 = clamp(x0, src->width);
    x1 = clamp(x1, src->width);
    y0 = clamp(y0, src->height);
    y1 = clamp(y1, src->height);
    if (x0 > x1) std::swap(x0, x1);
    if (y0 > y1) std::swap(y0, y1);
    // A window wholly outside the picture has both edges clamped to the same side and so ends up
    // empty here too. bmp_resample must answer -2 for it.
    if (x1 - x0 == 0 || y1 - y0 == 0) return {};
    // The whole pixels the window touches. For 1.5 to 7.25, fx is 1 and nxs is 8 - 1 = 7, and the
    // averaging runs from 0.5 to 6.25 relative to fx.
    const int fx = int(std::floor(x0)), nxs = int(std::ceil(x1)) - fx;
    const int fy = int(std::floor(y0)), nys = int(std::ceil(y1)) - fy;
    // One buffer serves both passes. After the horizontal pass its rows are source rows, after the
    // vertical one they are output rows, so it needs the larger of the two heights.
    std::vector<double> inter(size_t(nx) * static_cast<size_t>(std::max(ny, src->height)));
    // The spare entries, kept at 0, take the reads past the last loaded sample that occur when a
    // right edge lands on the end of the window.
    std::vector<double> line(static_cast<size_t>(std::max(nxs, nys) + 2)), result(static_cast<size_t>(ny));
    Bytes out(size_t(nx) * static_cast<size_t>(ny) * 3);
    for (int c = 0; c < 3; c++) {
        for (int r = fy; r < fy + nys; r++) {
            std::fill(line.begin(), line.end(), 0.0);
            for (int k = 0; k < nxs; k++) line[static_cast<size_t>(k)] = ref_sample(src, fx + k, r, c);
            ref_resample_1d(&inter[size_t(r) * static_cast<size_t>(nx)], line.data(), nx, x0 - fx, x1 - fx);
        }
        for (int i = 0; i < nx; i++) {
            std::fill(line.begin(), line.end(), 0.0);
            // The column is copied out first, because the results are written back over the same
            // column from the top.
            for (int k = 0; k < nys; k++) line[static_cast<size_t>(k)] = inter[size_t(fy + k) * static_cast<size_t>(nx) + static_cast<size_t>(i)];
            ref_resample_1d(result.data(), line.data(), ny, y0 - fy, y1 - fy);
            for (int j = 0; j < ny; j++) inter[size_t(j) * static_cast<size_t>(nx) + static_cast<size_t>(i)] = result[static_cast<size_t>(j)];
        }
        // Adding 0.5 and cutting off rounds to the nearest value with halves going up, so 22.5
        // becomes 23. Ties do occur, so bmp_resample has to round them the same way.
        for (int j = 0; j < ny; j++)
            for (int k = 0; k < nx; k++) out[(size_t(j) * static_cast<size_t>(nx) + static_cast<size_t>(k)) * 3 + static_cast<size_t>(c)] = uint8_t(int(inter[size_t(j) * static_cast<size_t>(nx) + static_cast<size_t>(k)] + 0.5));
    }
    return out;
}

// ---- Helpers

Bytes grey(std::initializer_list<int> values)
{
    Bytes out;
    for (int v : values) out.insert(out.end(), 3, uint8_t(v));
    return out;
}

// Resamples and returns the colours; checks the output's form on the way.
Bytes resample(const BMPIMAGE *src, double x0, double y0, double x1, double y1, int nx, int ny)
{
    Pic d;
    EXPECT_EQ(bmp_resample(d.get(), src, x0, y0, x1, y1, nx, ny), 0);
    EXPECT_EQ(d->width, nx);
    EXPECT_EQ(d->height, ny);
    EXPECT_EQ(d->bpp, 24);
    EXPECT_EQ(d->type, BMP_TYPE_TOPDOWN);
    return kt::colours(d.get());
}

using kt::Kind;
using kt::kKinds;
using kt::random_picture;

// ---- Worked cases

TEST(Resample, WholeWindowAtTheSameSizeIsTheSource)
{
    std::mt19937 rng(1);
    for (Kind k : kKinds) {
        Pic s;
        random_picture(s.get(), k, 7, 5, rng);
        EXPECT_EQ(resample(s.get(), 0, 0, 7, 5, 7, 5), kt::colours(s.get()));
    }
}

TEST(Resample, AreaAveragesOfSmallLines)
{
    struct Case {
        Bytes samples;
        double x0, x1;
        int nx;
        Bytes expected;
    };
    const Case cases[] = {
        {grey({10, 20, 30, 50}), 0, 4, 2, grey({15, 40})},           // halving
        {grey({0, 100}), 0.5, 1.5, 1, grey({50})},                   // half of each
        {grey({0, 90}), 0, 2, 3, grey({0, 45, 90})},                 // middle cell straddles
        {grey({0, 90}), 0, 2, 6, grey({0, 0, 0, 90, 90, 90})},       // every cell in one sample
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.nx);
        const int w = int(c.samples.size() / 3);
        for (int type : {BMP_TYPE_TOPDOWN, BMP_TYPE_WINDIB}) {
            Pic row, column;
            kt::make24(row.get(), w, 1, type, c.samples);
            EXPECT_EQ(resample(row.get(), c.x0, 0, c.x1, 1, c.nx, 1), c.expected);
            // The same along the vertical axis.
            kt::make24(column.get(), 1, w, type, c.samples);
            EXPECT_EQ(resample(column.get(), 0, c.x0, 1, c.x1, 1, c.nx), c.expected);
        }
    }
}

TEST(Resample, CornersAreClampedAndMayComeInAnyOrder)
{
    std::mt19937 rng(2);
    for (Kind k : kKinds) {
        Pic s;
        random_picture(s.get(), k, 9, 6, rng);
        const Bytes whole = resample(s.get(), 0, 0, 9, 6, 4, 5);
        EXPECT_EQ(resample(s.get(), -10, -10, 19, 16, 4, 5), whole);
        EXPECT_EQ(resample(s.get(), 9, 6, 0, 0, 4, 5), whole);
        EXPECT_EQ(resample(s.get(), 7.25, 5.5, 1.5, 0.75, 3, 3), resample(s.get(), 1.5, 0.75, 7.25, 5.5, 3, 3));
        // Past the right edge only the part inside is stretched over the output.
        EXPECT_EQ(resample(s.get(), 4, 0, 40, 6, 5, 6), resample(s.get(), 4, 0, 9, 6, 5, 6));
    }
}

TEST(Resample, LayoutsAndDepthsGiveTheSameColours)
{
    std::mt19937 rng(3);
    const Bytes index = kt::random_bytes(rng, 8 * 5), palette = kt::random_bytes(rng, 768);
    Bytes rgb;
    for (uint8_t i : index) rgb.insert(rgb.end(), palette.begin() + i * 3, palette.begin() + i * 3 + 3);
    Pic p8top, p8dib, p24top, p24dib;
    kt::make8(p8top.get(), 8, 5, BMP_TYPE_TOPDOWN, index, palette);
    kt::make8(p8dib.get(), 8, 5, BMP_TYPE_WINDIB, index, palette);
    kt::make24(p24top.get(), 8, 5, BMP_TYPE_TOPDOWN, rgb);
    kt::make24(p24dib.get(), 8, 5, BMP_TYPE_WINDIB, rgb);
    // Fractional edges and a smaller size force blending. The palette is random, so blending the
    // indices instead of the colours they pick would give other results.
    const Bytes expected = resample(p24top.get(), 0.3, 0.6, 7.7, 4.9, 5, 3);
    EXPECT_EQ(resample(p8top.get(), 0.3, 0.6, 7.7, 4.9, 5, 3), expected);
    EXPECT_EQ(resample(p8dib.get(), 0.3, 0.6, 7.7, 4.9, 5, 3), expected);
    EXPECT_EQ(resample(p24dib.get(), 0.3, 0.6, 7.7, 4.9, 5, 3), expected);
    // The identity window shows the raw output bytes are R, G, B, top row first.
    Pic d;
    ASSERT_EQ(bmp_resample(d.get(), p24dib.get(), 0, 0, 8, 5, 8, 5), 0);
    EXPECT_EQ(Bytes(d->data, d->data + rgb.size()), rgb);
}

TEST(Resample, OutputIsAlwaysTopDown24Bit)
{
    Pic s, d;
    kt::make24(s.get(), 3, 3, BMP_TYPE_WINDIB, grey({1, 2, 3, 4, 5, 6, 7, 8, 9}));
    kt::make8(d.get(), 40, 40, BMP_TYPE_WINDIB, Bytes(1600, 0), {});
    const int capacity = d->size_allocated;
    ASSERT_EQ(bmp_resample(d.get(), s.get(), 0, 0, 3, 3, 5, 2), 0);
    EXPECT_EQ(d->type, BMP_TYPE_TOPDOWN);
    EXPECT_EQ(d->bpp, 24);
    EXPECT_EQ(bmp_bytewidth(d.get()), 15);
    EXPECT_EQ(d->size_allocated, capacity); // large enough already: kept, not shrunk
}

TEST(Resample, EmptyWindowAndNoMemory)
{
    Pic s, d;
    kt::make24(s.get(), 4, 3, BMP_TYPE_WINDIB, grey({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    kt::make8(d.get(), 2, 2, BMP_TYPE_WINDIB, {1, 2, 3, 4}, {});
    const unsigned char *buffer = d->data;
    auto unchanged = [&] {
        EXPECT_EQ(d->data, buffer);
        EXPECT_EQ(d->width, 2);
        EXPECT_EQ(d->bpp, 8);
        EXPECT_EQ(d->type, BMP_TYPE_WINDIB);
    };
    EXPECT_EQ(bmp_resample(d.get(), s.get(), 5, 0, 9, 3, 2, 2), -2); // wholly right of the picture
    EXPECT_EQ(bmp_resample(d.get(), s.get(), 0, 1.5, 4, 1.5, 2, 2), -2);
    EXPECT_EQ(bmp_resample(d.get(), s.get(), 0, -5, 4, -1, 2, 2), -2);
    EXPECT_EQ(bmp_resample(d.get(), s.get(), 0, 0, 4, 3, 0, 2), -2);
    unchanged();

    // With no memory to be had, -1 must come back with the destination untouched. Setting the
    // limit to -1 lifts it again.
    zyq_mem_set_fail_limit(0);
    EXPECT_EQ(bmp_resample(d.get(), s.get(), 0, 0, 4, 3, 30, 30), -1);
    zyq_mem_set_fail_limit(-1);
    unchanged();

    // Work memory can be had, the destination's larger buffer can't.
    const int64_t work = bmp_resample_work_size(s.get(), 0, 0, 4, 3, 200, 200);
    // The limit set next has to let the work memory through and yet stay below the 200 * 200 * 3 =
    // 120000 bytes of the output, which these two bounds ensure.
    ASSERT_GT(work, 0);
    ASSERT_LT(work, 200 * 200 * 3);
    zyq_mem_set_fail_limit(work);
    EXPECT_EQ(bmp_resample(d.get(), s.get(), 0, 0, 4, 3, 200, 200), -1);
    zyq_mem_set_fail_limit(-1);
    // Unlike the first -1, this one leaves the new width, depth and layout in the record together
    // with the old buffer. A caller can't take -1 to mean that the destination is unchanged.
    EXPECT_EQ(d->width, 200);
    EXPECT_EQ(d->bpp, 24);
    EXPECT_EQ(d->type, BMP_TYPE_TOPDOWN);
    EXPECT_EQ(d->data, buffer);
}

TEST(Resample, WorkMemoryStaysBelowAWholeIntermediatePicture)
{
    std::mt19937 rng(4);
    Pic s;
    random_picture(s.get(), kKinds[1], 1200, 800, rng);
    for (auto [nx, ny] : {std::pair{800, 533}, {1600, 1067}, {60, 40}, {1200, 800}}) {
        // The size of a single-channel intermediate picture such as the reference's, at 8 bytes
        // per double. For 800 x 533 it is 800 * 800 * 8 = 5120000 bytes, since the source height
        // is the larger.
        const int64_t whole = int64_t(nx) * std::max(ny, 800) * 8;
        EXPECT_LT(bmp_resample_work_size(s.get(), 0, 0, 1200, 800, nx, ny), whole) << nx;
    }
}

// ---- Every byte equals the reference's, on random pictures, windows and sizes.

TEST(Resample, AgreesWithTheReference)
{
    std::mt19937 rng(5);
    auto coord = [&](int size) {
        std::uniform_real_distribution<double> any(-2, size + 2);
        double v = any(rng);
        switch (rng() % 4) {
        case 0: return std::round(v);         // whole pixels, as the crop passes them
        case 1: return std::round(v * 2) / 2; // halves: exact ties when averaging
        default: return v;
        }
    };
    int compared = 0;
    for (int n = 0; n < 600; n++) {
        const Kind k = kKinds[rng() % 4];
        const int w = 1 + int(rng() % 24), h = 1 + int(rng() % 24);
        Pic s;
        random_picture(s.get(), k, w, h, rng);
        const double x0 = coord(w), y0 = coord(h), x1 = coord(w), y1 = coord(h);
        const int nx = 1 + int(rng() % 40), ny = 1 + int(rng() % 40);
        SCOPED_TRACE(testing::Message() << "case " << n << ": " << w << "x" << h << " bpp " << k.bpp << " type "
                                        << k.type << " window " << x0 << "," << y0 << " " << x1 << "," << y1
                                        << " to " << nx << "x" << ny);
        const Bytes expected = ref_resample(s.get(), x0, y0, x1, y1, nx, ny);
        Pic d;
        const int r = bmp_resample(d.get(), s.get(), x0, y0, x1, y1, nx, ny);
        if (expected.empty()) {
            EXPECT_EQ(r, -2);
            continue;
        }
        ASSERT_EQ(r, 0);
        ASSERT_EQ(kt::colours(d.get()), expected);
        // Split into bands resampled side by side (more bands than rows too): the same bytes.
        const int bands = 2 + int(rng() % 8);
        Pic banded;
        // Where a band begins must not move the edges a cell is averaged over, or values close to
        // a half could round differently from the undivided run.
        ASSERT_EQ(bmp_resample_bands(banded.get(), s.get(), x0, y0, x1, y1, nx, ny, bands), 0) << bands << " bands";
        ASSERT_EQ(kt::colours(banded.get()), expected) << bands << " bands";
        compared++;
    }
    // Empty windows are skipped above, so this makes sure that more than 400 of the 600 cases
    // really compared pixels.
    EXPECT_GT(compared, 400);

    // Larger pictures, shrunk and enlarged by awkward factors, whole and cropped.
    for (Kind k : kKinds) {
        Pic s;
        random_picture(s.get(), k, 301, 207, rng);
        // The 3 x 1 case averages about 100 by 207 pixels into each cell. The last one enlarges a
        // window of 1.5 by 1.9 pixels, which touches 2 columns and 3 rows, so most of its cells
        // lie within one pixel.
        for (auto [x0, y0, x1, y1, nx, ny] : {std::tuple{0.0, 0.0, 301.0, 207.0, 97, 61},
                                             {13.0, 7.0, 288.0, 199.0, 800, 533},
                                             {0.0, 0.0, 301.0, 207.0, 3, 1},
                                             {100.4, 50.2, 101.9, 52.1, 37, 23}}) {
            SCOPED_TRACE(nx);
            EXPECT_EQ(resample(s.get(), x0, y0, x1, y1, nx, ny), ref_resample(s.get(), x0, y0, x1, y1, nx, ny));
        }
    }
}

} // namespace

// PNG decoding: colour types and depths onto the two record layouts, palettes, interlacing,
// header information, and damaged or foreign files.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <png.h>

#include "bmp/bmp.h"
#include "bmp/bmp_png.h"
#include "support/image_fixtures.h"
#include "mem/zyq_mem.h"
#include "support/testutil.h"

namespace {

using kt::MsgStream;
using kt::Record;

// Defaults describe a 7 x 5 RGB file of 8 bits, so a test sets just the fields it is about. A
// sample has to fit the depth: write_png does not mask it, and at depths below 8 a value too large
// would run into the bits of the pixel to its left.
struct PngSpec {
    int width = 7;
    int height = 5;
    int colour = PNG_COLOR_TYPE_RGB;
    int depth = 8;
    bool interlace = false;
    std::vector<png_color> palette;
    // Sample of channel ch of pixel (x, y), within the bit depth.
    std::function<unsigned(int x, int y, int ch)> sample = [](int x, int y, int ch) { return kt::pixel(x, y, ch); };
};

// Samples stored per pixel in the file. A palette pixel takes the default of 1 like plain grey,
// since its one sample is an index.
int channels(int colour)
{
    switch (colour) {
    case PNG_COLOR_TYPE_RGB: return 3;
    case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    default: return 1;
    }
}

// Writes a PNG with libpng.
void write_png(const std::string &path, const PngSpec &desc)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    // A failed ASSERT returns from this function alone, which is why it returns void and png_file
    // hands back the path separately.
    ASSERT_NE(f, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    png_set_IHDR(png, info, static_cast<unsigned>(desc.width), static_cast<unsigned>(desc.height), desc.depth, desc.colour,
                 desc.interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // The palette has to be set before png_write_info, which writes the chunks that come ahead of
    // the pixels.
    if (!desc.palette.empty()) png_set_PLTE(png, info, desc.palette.data(), static_cast<int>(desc.palette.size()));
    png_write_info(png, info);
    const int ch = channels(desc.colour);
    // Bytes per packed row, rounded up to a whole byte: 11 pixels of 1 bit give (11 + 7) / 8 = 2,
    // and 9 pixels of 4 bits give (36 + 7) / 8 = 5.
    const size_t rowbytes = (static_cast<size_t>(desc.width) * static_cast<size_t>(ch) * static_cast<size_t>(desc.depth) + 7) / 8;
    // Rows start at zero because samples of less than 16 bits are ORed into place.
    std::vector<std::vector<png_byte>> rows(static_cast<size_t>(desc.height), std::vector<png_byte>(rowbytes, 0));
    for (int y = 0; y < desc.height; ++y) {
        for (int x = 0; x < desc.width; ++x) {
            for (int c = 0; c < ch; ++c) {
                unsigned v = desc.sample(x, y, c);
                size_t bit = (static_cast<size_t>(x) * static_cast<size_t>(ch) + static_cast<size_t>(c)) * static_cast<size_t>(desc.depth);
                if (desc.depth == 16) {
                    // PNG stores 16-bit samples with the high byte first.
                    rows[static_cast<size_t>(y)][bit / 8] = static_cast<png_byte>(v >> 8);
                    rows[static_cast<size_t>(y)][bit / 8 + 1] = static_cast<png_byte>(v);
                } else {
                    // Samples fill a byte from its high bits down. At depth 4, pixel 0 is shifted
                    // by 8 - 4 - 0 = 4 into the high half and pixel 1 by 8 - 4 - 4 = 0 into the
                    // low half; at depth 8 the shift is 0.
                    rows[static_cast<size_t>(y)][bit / 8] |= static_cast<png_byte>(v << (static_cast<size_t>(8 - desc.depth) - bit % 8));
                }
            }
        }
    }
    // png_write_image runs the interlace passes itself and goes over the rows once per pass, so
    // the whole picture is built in memory first.
    std::vector<png_bytep> pointers;
    for (auto &r : rows) pointers.push_back(r.data());
    png_write_image(png, pointers.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
}

// Calls with the same folder and name overwrite the earlier file; a test that needs two files side
// by side passes its own names.
std::string png_file(const kt::TempDir &dir, const PngSpec &desc, const std::string &name = "t.png")
{
    std::string path = dir.file(name);
    write_png(path, desc);
    return path;
}

// ---- decoding ----

TEST(PngDecode, Rgb16KeepsHighBytes)
{
    kt::TempDir dir;
    PngSpec desc;
    desc.depth = 16;
    // The high byte is the expected result and the low byte is noise that reaches 224 at x = 6, c
    // = 2. A decoder that took the low byte, or rounded up on it, would not match the pattern.
    desc.sample = [](int x, int y, int c) { return (kt::pixel(x, y, c) << 8) | ((x * 37 + c) & 0xFF); };
    Record r;
    ASSERT_EQ(bmp_read_png(&r.bmp, png_file(dir, desc).c_str(), nullptr), 0);
    EXPECT_EQ(r.bmp.bpp, 24);
    EXPECT_EQ(r.bmp.width, 7);
    EXPECT_EQ(r.bmp.height, 5);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
            for (int c = 0; c < 3; ++c) ASSERT_EQ(r.at(x, y, c), kt::pixel(x, y, c)) << x << "," << y << "," << c;
}

TEST(PngDecode, OneBitGreyGivesZeroAnd255WithGreyPalette)
{
    kt::TempDir dir;
    PngSpec desc;
    desc.width = 11; // not a multiple of 8 or 4
    desc.colour = PNG_COLOR_TYPE_GRAY;
    desc.depth = 1;
    // The pattern shifts from row to row: row 0 sets x = 0, 3, 6, 9 and row 1 sets x = 1, 4, 7,
    // 10, so misplaced bits or neighbouring rows swapped show up.
    desc.sample = [](int x, int y, int) { return unsigned((x + 2 * y) % 3 == 0); };
    for (int type : {BMP_TYPE_TOPDOWN, BMP_TYPE_WINDIB}) {
        Record r(type);
        ASSERT_EQ(bmp_read_png(&r.bmp, png_file(dir, desc).c_str(), nullptr), 0);
        EXPECT_EQ(r.bmp.bpp, 8);
        // The grey ramp maps each index to itself, so the stored values 0 and 255 also look black
        // and white through the palette.
        for (int i = 0; i < 256; ++i) {
            ASSERT_EQ(r.bmp.red[i], i);
            ASSERT_EQ(r.bmp.green[i], i);
            ASSERT_EQ(r.bmp.blue[i], i);
        }
        for (int y = 0; y < desc.height; ++y)
            for (int x = 0; x < desc.width; ++x) ASSERT_EQ(r.at(x, y), (x + 2 * y) % 3 == 0 ? 255 : 0);
    }
}

TEST(PngDecode, FourBitPaletteKeepsEntriesBeyondTheFilePalette)
{
    kt::TempDir dir;
    PngSpec desc;
    desc.width = 9;
    desc.colour = PNG_COLOR_TYPE_PALETTE;
    desc.depth = 4;
    // Each colour follows its own formula, so swapped components are noticed: entry 1 is 16, 254,
    // 3.
    for (int i = 0; i < 16; ++i)
        desc.palette.push_back({static_cast<png_byte>(i * 16), static_cast<png_byte>(255 - i), static_cast<png_byte>(i * 3)});
    // With a width of 9 this numbers the pixels on from row to row, modulo 16, so the 45 pixels
    // use all 16 indexes.
    desc.sample = [](int x, int y, int) { return unsigned((x + y * 9) % 16); };
    Record r;
    // Values from 1000 up cannot come from the bytes of a PNG palette, so an entry the decoder
    // wrote is told apart from one it left alone.
    for (int i = 0; i < 256; ++i) {
        r.bmp.red[i] = 1000 + i;
        r.bmp.green[i] = 2000 + i;
        r.bmp.blue[i] = 3000 + i;
    }
    ASSERT_EQ(bmp_read_png(&r.bmp, png_file(dir, desc).c_str(), nullptr), 0);
    EXPECT_EQ(r.bmp.bpp, 8);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(r.bmp.red[i], i * 16);
        EXPECT_EQ(r.bmp.green[i], 255 - i);
        EXPECT_EQ(r.bmp.blue[i], i * 3);
    }
    for (int i = 16; i < 256; ++i) {
        ASSERT_EQ(r.bmp.red[i], 1000 + i);
        ASSERT_EQ(r.bmp.green[i], 2000 + i);
        ASSERT_EQ(r.bmp.blue[i], 3000 + i);
    }
    for (int y = 0; y < desc.height; ++y)
        for (int x = 0; x < desc.width; ++x) ASSERT_EQ(r.at(x, y), (x + y * 9) % 16);
}

// RGBA, interlaced RGB and grey with alpha: each read into both layouts, checked byte by
// byte against where the layout puts them (the raw buffer, not through a helper). Pixels with
// alpha are put over white: colour x alpha + 255 x (255 - alpha), divided by 255 and rounded.
TEST(PngDecode, ColourFilesIntoBothLayouts)
{
    kt::TempDir dir;
    struct Case {
        const char *what;
        int colour;
        int depth;
        bool interlace;
    };
    const Case cases[] = {
        {"rgba", PNG_COLOR_TYPE_RGB_ALPHA, 8, false},
        {"rgba16", PNG_COLOR_TYPE_RGB_ALPHA, 16, false},
        {"interlaced rgb", PNG_COLOR_TYPE_RGB, 8, true},
        {"grey+alpha", PNG_COLOR_TYPE_GRAY_ALPHA, 8, false},
        {"grey+alpha 16 interlaced", PNG_COLOR_TYPE_GRAY_ALPHA, 16, true},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        PngSpec desc;
        desc.width = 13; // rows of 39 bytes, padded to 40
        desc.height = 11;
        desc.colour = k.colour;
        desc.depth = k.depth;
        desc.interlace = k.interlace;
        const bool grey = k.colour == PNG_COLOR_TYPE_GRAY_ALPHA;
        // Position of the alpha sample within a pixel. RGB has 3 channels, which is not more than
        // 3, so has_alpha is false for it; RGBA has 4 and grey with alpha has 2 against a position
        // of 1.
        const int alpha = grey ? 1 : 3;
        const bool has_alpha = channels(k.colour) > alpha;
        // A grey file has one colour sample, and it is expected in all three bytes of the decoded
        // pixel.
        auto opaque = [&](int x, int y, int c) { return unsigned{kt::pixel(x, y, grey ? 0 : c)}; };
        // Covers both ends of the range: pixel (0, 0) has alpha 0 and must come out white, while
        // pixel (8, 7) has 248 + 7 = 255 and must keep its colour.
        auto alpha_of = [](int x, int y) { return unsigned((x * 31 + y) & 0xFF); };
        // The expected byte for colour c (0 red .. 2 blue) of pixel (x, y).
        auto expect = [&](int x, int y, int c) {
            if (!has_alpha) return static_cast<uint8_t>(opaque(x, y, c));
            const unsigned a = alpha_of(x, y);
            // Adding 127 before the division rounds to the nearest value. Colour 100 with alpha 31
            // gives 3100 + 57120 = 60220, and (60220 + 127) / 255 = 236.
            return static_cast<uint8_t>((opaque(x, y, c) * a + 255 * (255 - a) + 127) / 255);
        };
        desc.sample = [&](int x, int y, int c) {
            unsigned v = c == alpha && has_alpha ? alpha_of(x, y) : opaque(x, y, c);
            // The low byte 0x7F makes the 8-bit value the same whether a decoder drops the low
            // byte or rounds v / 257: for high byte 255, 65407 / 257 is just above 254.5 and
            // rounds back to 255.
            return k.depth == 16 ? (v << 8) | 0x7F : v;
        };
        std::string path = png_file(dir, desc);

        Record top(BMP_TYPE_TOPDOWN);
        ASSERT_EQ(bmp_read_png(&top.bmp, path.c_str(), nullptr), 0);
        ASSERT_EQ(top.bmp.bpp, 24);
        // Top-down rows follow each other without padding, 13 x 3 = 39 bytes apart, with red
        // first.
        for (int y = 0; y < 11; ++y)
            for (int x = 0; x < 13; ++x)
                for (int c = 0; c < 3; ++c) ASSERT_EQ(top.bmp.data[y * 39 + x * 3 + c], expect(x, y, c));

        Record dib(BMP_TYPE_WINDIB);
        ASSERT_EQ(bmp_read_png(&dib.bmp, path.c_str(), nullptr), 0);
        ASSERT_EQ(dib.bmp.bpp, 24);
        EXPECT_EQ(dib.bmp.size_allocated, 40 * 11);
        // The DIB layout has the bottom row first, pads rows to 40 bytes and stores blue first.
        // Red of pixel (0, 0) is thus at 10 x 40 + 2 = 402.
        for (int y = 0; y < 11; ++y)
            for (int x = 0; x < 13; ++x)
                for (int c = 0; c < 3; ++c) ASSERT_EQ(dib.bmp.data[(10 - y) * 40 + x * 3 + 2 - c], expect(x, y, c));
    }
}

TEST(PngDecode, InterlacedEqualsProgressive)
{
    kt::TempDir dir;
    PngSpec desc;
    // One more than a multiple of 8 in both directions, so the 8 x 8 interlace pattern is cut off
    // at the right and bottom edges.
    desc.width = 17;
    desc.height = 9;
    desc.colour = PNG_COLOR_TYPE_PALETTE;
    desc.depth = 2;
    for (int i = 0; i < 4; ++i) desc.palette.push_back({static_cast<png_byte>(i), 0, 0});
    desc.sample = [](int x, int y, int) { return unsigned(x * y) % 4; };
    Record plain, laced;
    ASSERT_EQ(bmp_read_png(&plain.bmp, png_file(dir, desc, "plain.png").c_str(), nullptr), 0);
    desc.interlace = true;
    ASSERT_EQ(bmp_read_png(&laced.bmp, png_file(dir, desc, "laced.png").c_str(), nullptr), 0);
    // One byte per pixel and no row padding in this layout, so 17 x 9 bytes are the whole picture
    // and no undefined filler is compared.
    ASSERT_EQ(std::memcmp(plain.bmp.data, laced.bmp.data, 17 * 9), 0);
    EXPECT_EQ(laced.at(16, 8), 16 * 8 % 4);
}

// A record filled again keeps its larger buffer.
TEST(PngDecode, RefillReusesTheBuffer)
{
    kt::TempDir dir;
    PngSpec big, small;
    big.width = 40;
    big.height = 30;
    small.width = 3;
    small.height = 2;
    Record r;
    ASSERT_EQ(bmp_read_png(&r.bmp, png_file(dir, big, "big.png").c_str(), nullptr), 0);
    // The first picture needs 40 x 30 x 3 = 3600 bytes and the second 18, so an unchanged size
    // means the buffer was not shrunk to fit.
    const int32_t size = r.bmp.size_allocated;
    ASSERT_EQ(bmp_read_png(&r.bmp, png_file(dir, small, "small.png").c_str(), nullptr), 0);
    EXPECT_EQ(r.bmp.size_allocated, size);
    EXPECT_EQ(r.bmp.width, 3);
    // The last pixel of the small picture is found where the new width puts it, not at the row
    // distance of the old one.
    EXPECT_EQ(r.at(2, 1, 2), kt::pixel(2, 1, 2));
}

// ---- failures ----

TEST(PngDecode, MissingFileAndForeignFile)
{
    kt::TempDir dir;
    Record r;
    MsgStream msg;
    std::string missing = dir.file("none.png");
    EXPECT_EQ(bmp_read_png(&r.bmp, missing.c_str(), msg.get()), BMP_PNG_CANNOT_OPEN);
    EXPECT_EQ(msg.text(), "Cannot open file " + missing + " for PNG input.\n");

    // A JPEG is not a PNG: -2, and the record is left exactly as it was.
    std::string jpeg = dir.file("photo.png");
    ASSERT_TRUE(kt::make_jpeg(jpeg, {}));
    r.bmp.width = 5;
    r.bmp.height = 4;
    r.bmp.bpp = 24;
    ASSERT_EQ(bmp_alloc(&r.bmp), 1);
    std::memset(r.bmp.data, 0x5A, 5);
    r.bmp.red[3] = 77;
    // A plain byte copy that shares the pixel pointer with r and owns nothing. Comparing the
    // pointers later shows that the buffer was not replaced.
    BMPIMAGE before;
    std::memcpy(&before, &r.bmp, sizeof before);
    MsgStream msg2;
    EXPECT_EQ(bmp_read_png(&r.bmp, jpeg.c_str(), msg2.get()), BMP_PNG_NOT_PNG);
    EXPECT_EQ(msg2.text(), "File doesn't appear to be PNG.\n");
    // One comparison covers red, green and blue, which relies on the three tables lying next to
    // each other in BMPIMAGE in that order.
    EXPECT_EQ(std::memcmp(before.red, r.bmp.red, 3 * sizeof before.red), 0);
    EXPECT_EQ(r.bmp.data, before.data);
    EXPECT_EQ(r.bmp.width, 5);
    EXPECT_EQ(r.bmp.height, 4);
    EXPECT_EQ(r.bmp.bpp, 24);
    EXPECT_EQ(r.bmp.size_allocated, before.size_allocated);
    EXPECT_EQ(r.bmp.type, BMP_TYPE_TOPDOWN);
    EXPECT_EQ(r.bmp.data[4], 0x5A);

    // Nothing is printed without a message stream.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(bmp_read_png(&r.bmp, jpeg.c_str(), nullptr), BMP_PNG_NOT_PNG);
    EXPECT_EQ(bmp_read_png(&r.bmp, missing.c_str(), nullptr), BMP_PNG_CANNOT_OPEN);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(PngDecode, TruncatedFileReleasesTheBuffer)
{
    kt::TempDir dir;
    PngSpec desc;
    desc.width = 64;
    desc.height = 64;
    // Noise keeps the file large, so that half of it ends well inside the pixel data, after the
    // header has been read.
    desc.sample = [](int x, int y, int c) { return unsigned(static_cast<unsigned>(x * y * (c + 1)) * 2654435761u >> 24); }; // poorly compressible
    std::string bytes = kt::read_file(png_file(dir, desc));
    std::string cut = dir.file("cut.png");
    ASSERT_TRUE(kt::write_file(cut, bytes.substr(0, bytes.size() / 2)));

    Record r;
    // The record owns a buffer beforehand, so the null pointer checked at the end is proof of a
    // release and not just the initial state.
    r.bmp.width = r.bmp.height = 10;
    r.bmp.bpp = 8;
    ASSERT_EQ(bmp_alloc(&r.bmp), 1);
    MsgStream msg;
    testing::internal::CaptureStderr(); // the library's own report
    EXPECT_EQ(bmp_read_png(&r.bmp, cut.c_str(), msg.get()), BMP_PNG_LIBRARY_ERROR);
    // Fetching the text also ends the capture. libpng's own report goes to stderr, apart from the
    // one line expected in the message stream.
    EXPECT_NE(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(msg.text(), "PNG Read Error!\n");
    EXPECT_EQ(r.bmp.data, nullptr);
    EXPECT_EQ(r.bmp.size_allocated, 0);
}

// Every cut of a small file, and damaged bytes at every place: each ends with a negative
// status (or, for harmless damage such as in a chunk's text, success), never a crash or leak.
TEST(PngDecode, HostileFilesEndCleanly)
{
    kt::TempDir dir;
    PngSpec desc;
    desc.width = 6;
    desc.height = 4;
    desc.colour = PNG_COLOR_TYPE_PALETTE;
    desc.depth = 4;
    desc.interlace = true;
    for (int i = 0; i < 16; ++i) desc.palette.push_back({static_cast<png_byte>(i), 1, 2});
    desc.sample = [](int x, int y, int) { return unsigned(x + y) % 16; };
    const std::string good = kt::read_file(png_file(dir, desc));
    const std::string path = dir.file("bad.png");
    // The same record serves all rounds, so each read also has to cope with whatever the failed
    // one before it left, including a released buffer.
    Record r(BMP_TYPE_WINDIB);
    testing::internal::CaptureStderr();
    for (size_t len = 0; len < good.size(); ++len) {
        ASSERT_TRUE(kt::write_file(path, good.substr(0, len)));
        // The end chunk is not read, so only a cut before it matters.
        const int st = bmp_read_png(&r.bmp, path.c_str(), nullptr);
        // The first 8 bytes are the PNG signature, and a shorter file is not recognised at all.
        // The last 12 are the end chunk: 4 bytes of length, 4 of type, no data and 4 of CRC.
        ASSERT_EQ(st, len < 8 ? -2 : len < good.size() - 12 ? -6 : 0) << "cut at " << len;
        int w, h, b;
        // The status may be 0 here, because the header information can be complete in a file whose
        // pixels are cut off.
        ASSERT_LE(bmp_png_info(path.c_str(), &w, &h, &b, nullptr), 0) << "cut at " << len;
    }
    // Starts behind the signature, as damage there would make the file a foreign one and not a
    // broken PNG.
    for (size_t pos = 8; pos < good.size(); ++pos) {
        std::string bad = good;
        // XOR with a value other than zero is sure to change the byte, and working on a fresh copy
        // keeps the damage to one byte per round.
        bad[pos] = static_cast<char>(bad[pos] ^ 0x55);
        ASSERT_TRUE(kt::write_file(path, bad));
        // Chunk CRCs catch every change here except in the trailing end chunk, which is not read.
        const int st = bmp_read_png(&r.bmp, path.c_str(), nullptr);
        int w, h, b;
        ASSERT_LE(bmp_png_info(path.c_str(), &w, &h, &b, nullptr), 0) << "damage at " << pos;
        if (pos < good.size() - 12) ASSERT_EQ(st, -6) << "damage at " << pos;
        else ASSERT_EQ(st, 0) << "damage at " << pos;
    }
    testing::internal::GetCapturedStderr();
}

TEST(PngDecode, OutOfMemory)
{
    kt::TempDir dir;
    PngSpec desc;
    desc.width = 20;
    desc.height = 100;
    desc.colour = PNG_COLOR_TYPE_GRAY;
    std::string path = png_file(dir, desc);

    // No pixel buffer: -7, and the record keeps the buffer it had.
    Record r;
    r.bmp.width = r.bmp.height = 4;
    r.bmp.bpp = 8;
    ASSERT_EQ(bmp_alloc(&r.bmp), 1);
    unsigned char *old = r.bmp.data;
    MsgStream msg;
    // Set after bmp_alloc so that the record's first buffer is not affected. The limit of 1000 is
    // below the 2000 bytes the picture needs.
    zyq_mem_set_fail_limit(1000);
    EXPECT_EQ(bmp_read_png(&r.bmp, path.c_str(), msg.get()), BMP_PNG_NO_MEMORY);
    // Lifted straight after the call; the larger bmp_alloc further down has to succeed again.
    zyq_mem_set_fail_limit(-1);
    EXPECT_EQ(msg.text(), "Cannot allocate memory for 20 x 100 x 8 bitmap.\n");
    EXPECT_EQ(r.bmp.data, old);
    EXPECT_EQ(r.bmp.size_allocated, 16);

    // Pixel buffer (2000 bytes) but no row pointers (800 bytes): -8, buffer released.
    Record r2;
    r2.bmp.width = r2.bmp.height = 50;
    r2.bmp.bpp = 8;
    ASSERT_EQ(bmp_alloc(&r2.bmp), 1); // 2600 bytes, enough for the picture
    MsgStream msg2;
    // The buffer already held is large enough for the pixels, so the row pointers, 100 of 8 bytes
    // each, are what exceeds the limit of 700.
    zyq_mem_set_fail_limit(700);
    EXPECT_EQ(bmp_read_png(&r2.bmp, path.c_str(), msg2.get()), BMP_PNG_NO_ROW_MEMORY);
    zyq_mem_set_fail_limit(-1);
    EXPECT_EQ(msg2.text(), "Cannot allocate memory (100 pointers) for bitmap.\n");
    // Unlike the failure above, which comes before the old buffer is touched, this one leaves the
    // record empty.
    EXPECT_EQ(r2.bmp.data, nullptr);
    EXPECT_EQ(r2.bmp.size_allocated, 0);
}

TEST(PngDecode, OnlyTheStreamSourceIsOffered)
{
    kt::TempDir dir;
    std::string path = png_file(dir, {});
    FILE *f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    Record r;
    // A source number other than 0 is refused with the status of a foreign file. The stream is not
    // rewound before the next call, whose success shows that it is still readable from the start.
    EXPECT_EQ(bmp_read_png_stream(&r.bmp, f, 100, nullptr), BMP_PNG_NOT_PNG);
    EXPECT_EQ(r.bmp.data, nullptr);
    EXPECT_EQ(bmp_read_png_stream(&r.bmp, f, 0, nullptr), 0);
    std::fclose(f); // the stream reader leaves the file open
}

// ---- header information ----

TEST(PngInfo, DepthBySourceColourType)
{
    kt::TempDir dir;
    struct Case {
        int colour;
        int depth;
        int bits;
    };
    // Files with a single grey or palette sample are reported as 8 bits. Grey with alpha counts as
    // 24, in line with the three colour bytes bmp_read_png produces for it.
    const Case cases[] = {
        {PNG_COLOR_TYPE_GRAY, 1, 8},       {PNG_COLOR_TYPE_GRAY, 16, 8},        {PNG_COLOR_TYPE_PALETTE, 4, 8},
        {PNG_COLOR_TYPE_RGB, 8, 24},       {PNG_COLOR_TYPE_RGB_ALPHA, 16, 24},  {PNG_COLOR_TYPE_GRAY_ALPHA, 8, 24},
    };
    for (const Case &k : cases) {
        PngSpec desc;
        desc.width = 21;
        desc.height = 8;
        desc.colour = k.colour;
        desc.depth = k.depth;
        if (k.colour == PNG_COLOR_TYPE_PALETTE) desc.palette.assign(16, {1, 2, 3});
        // The value 1 fits all the depths listed, down to 1 bit; the pixels themselves play no
        // part in this test.
        desc.sample = [](int, int, int) { return 1u; };
        int w = 0, h = 0, b = 0;
        ASSERT_EQ(bmp_png_info(png_file(dir, desc).c_str(), &w, &h, &b, nullptr), 0);
        EXPECT_EQ(w, 21);
        EXPECT_EQ(h, 8);
        EXPECT_EQ(b, k.bits) << "colour type " << k.colour;
        // Each result pointer may be null when the caller does not want that value.
        ASSERT_EQ(bmp_png_info(png_file(dir, desc).c_str(), nullptr, nullptr, nullptr, nullptr), 0);
    }
}

TEST(PngInfo, Failures)
{
    kt::TempDir dir;
    std::string missing = dir.file("gone.png");
    std::string text = dir.file("notes.png");
    // Longer than the 8-byte signature, so the file is rejected for its content and not for being
    // short, whatever its name ends in.
    ASSERT_TRUE(kt::write_file(text, "just some text, long enough"));
    // No picture has a width of -5, so finding it unchanged after both calls shows that a failure
    // writes no result.
    int w = -5;
    MsgStream msg;
    EXPECT_EQ(bmp_png_info(missing.c_str(), &w, nullptr, nullptr, msg.get()), BMP_PNG_CANNOT_OPEN);
    EXPECT_EQ(bmp_png_info(text.c_str(), &w, nullptr, nullptr, msg.get()), BMP_PNG_NOT_PNG);
    EXPECT_EQ(w, -5);
    // Both messages collect in one stream in call order. The one for a foreign file names the file
    // here, while the one from bmp_read_png does not.
    EXPECT_EQ(msg.text(), "Cannot open file " + missing + " for PNG input.\nFile " + text + " doesn't appear to be PNG.\n");
}

} // namespace

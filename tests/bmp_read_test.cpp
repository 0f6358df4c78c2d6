// Reading BMP files in both layouts and depths, their refusals and messages, and their
// header information (the choice of reader by extension is in bmp_read_dispatch_test.cpp).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "decode/bmp_read.h"
#include "support/bmp_files.h"
#include "support/fixtures.h"
#include "support/testutil.h"

namespace {

using kt::Record;
using kt::MsgStream;

using kt::bmp_file;
using kt::file_byte;
using kt::put32;

// The pixels follow 54 bytes of headers, and with 8 bits also a palette of 256 entries of 4 bytes:
// 54 + 1024 = 1078.
std::string pixel_array(const std::string &file, int bits) { return file.substr(bits == 8 ? 1078 : 54); }

TEST(BmpRead, Bmp24ThreePixelsWideInBothLayouts)
{
    kt::TempDir dir;
    std::string path = dir.file("three.bmp");
    std::string file = bmp_file(3, 2, 24); // 9 bytes of pixels, 3 of padding a row
    ASSERT_TRUE(kt::write_file(path, file));

    MsgStream msg;
    Record dib(BMP_TYPE_WINDIB);
    ASSERT_EQ(bmp_read(&dib.bmp, path.c_str(), msg.get()), 0);
    EXPECT_EQ(msg.text(), "Image " + path + " is 3 x 2 pixels.\n");
    EXPECT_EQ(dib.bmp.bpp, 24);
    EXPECT_EQ(dib.bmp.width, 3);
    EXPECT_EQ(dib.bmp.height, 2);
    // Bottom-up, B, G, R and padded to 4 bytes is also the layout of the file, so the two rows of
    // 12 bytes must match it byte for byte, padding included.
    EXPECT_EQ(std::string(reinterpret_cast<char *>(dib.bmp.data), 24), pixel_array(file, 24));

    Record top(BMP_TYPE_TOPDOWN);
    ASSERT_EQ(bmp_read(&top.bmp, path.c_str(), nullptr), 0);
    // Top-down rows are 9 bytes with no padding. For y = 0, x = 1, c = 0 the red byte at data[3]
    // must be byte 5 of file row 1.
    for (int y = 0; y < 2; ++y)     // y from the top: file row 1 - y
        for (int x = 0; x < 3; ++x) // R, G, B from the file's B, G, R
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(top.bmp.data[y * 9 + x * 3 + c], file_byte(1 - y, x * 3 + 2 - c)) << x << "," << y << "," << c;
}

TEST(BmpRead, Bmp8WithPaletteInBothLayouts)
{
    kt::TempDir dir;
    std::string path = dir.file("palette.bmp");
    std::string file = bmp_file(5, 3, 8); // rows of 5 indices and 3 padding bytes
    ASSERT_TRUE(kt::write_file(path, file));
    for (int type : {BMP_TYPE_WINDIB, BMP_TYPE_TOPDOWN}) {
        SCOPED_TRACE(type);
        Record r(type);
        ASSERT_EQ(bmp_read(&r.bmp, path.c_str(), nullptr), 0);
        EXPECT_EQ(r.bmp.bpp, 8);
        // The three ramps differ, so a swap of two colour channels in the palette would be
        // noticed.
        for (int k = 0; k < 256; ++k) {
            ASSERT_EQ(r.bmp.blue[k], k);
            ASSERT_EQ(r.bmp.green[k], 255 - k);
            ASSERT_EQ(r.bmp.red[k], k / 2);
        }
        if (type == BMP_TYPE_WINDIB) {
            EXPECT_EQ(std::string(reinterpret_cast<char *>(r.bmp.data), 24), pixel_array(file, 8));
        } else {
            // The padding is dropped, so rows start every 5 bytes here but every 8 in the file.
            for (int y = 0; y < 3; ++y)
                for (int x = 0; x < 5; ++x) EXPECT_EQ(r.bmp.data[y * 5 + x], file_byte(2 - y, x));
        }
    }
}

// Uses a BMP written by another program, so that the reader is not only tested against the files
// built by bmp_file. The 23-pixel width gives 69 bytes a row and forces 3 bytes of padding.
TEST(BmpRead, NetpbmBmpReadsAsItsPpm)
{
    kt::TempDir dir;
    std::string ppm = dir.file("pattern.ppm"), bmp = dir.file("pattern.bmp");
    auto pat = kt::run_program({"/usr/bin/ppmpat", "-madras", "23", "11"});
    ASSERT_EQ(pat.status, 0) << pat.err;
    ASSERT_TRUE(kt::write_file(ppm, pat.out));
    auto conv = kt::run_program({"/usr/bin/ppmtobmp", "-bpp=24", ppm});
    ASSERT_EQ(conv.status, 0) << conv.err;
    ASSERT_TRUE(kt::write_file(bmp, conv.out));
    Record r(BMP_TYPE_TOPDOWN);
    ASSERT_EQ(bmp_read(&r.bmp, bmp.c_str(), nullptr), 0);
    const size_t bytes = 23 * 11 * 3;
    ASSERT_GE(pat.out.size(), bytes);
    // A PPM raster is top-down R, G, B without padding, the same as the top-down record. Taking
    // the last 23 * 11 * 3 = 759 bytes skips the text header without parsing it.
    EXPECT_EQ(std::string(reinterpret_cast<char *>(r.bmp.data), bytes), pat.out.substr(pat.out.size() - bytes));
}

// The limit is exact: a 7 x 4 file is 54 + 4 * 24 = 150 bytes with 24 bits and 1078 + 4 * 8 = 1110
// with 8. One byte less is refused, even though a row's last byte is only padding.
TEST(BmpRead, FileLengthLimits)
{
    struct Case {
        int bits;
        int cut; // bytes taken off the file
        int status;
    } cases[] = {{24, 0, BMP_READ_OK}, {24, 1, BMP_READ_TOO_SHORT}, {8, 0, BMP_READ_OK}, {8, 1, BMP_READ_TOO_SHORT}};
    kt::TempDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << " bits, " << c.cut << " short");
        std::string path = dir.file("limit.bmp");
        std::string file = bmp_file(7, 4, c.bits);
        ASSERT_TRUE(kt::write_file(path, file.substr(0, file.size() - static_cast<size_t>(c.cut))));
        MsgStream msg;
        Record r(BMP_TYPE_WINDIB);
        EXPECT_EQ(bmp_read(&r.bmp, path.c_str(), msg.get()), c.status);
        if (c.status == 0) {
            EXPECT_EQ(std::string(reinterpret_cast<char *>(r.bmp.data), file.size() - (c.bits == 8 ? 1078 : 54)),
                      pixel_array(file, c.bits));
        } else {
            EXPECT_EQ(msg.text(), "Image " + path + " is 7 x 4 pixels.\nFile " + path +
                                      " is too short.  Perhaps it is not a BMP file.\n");
            // The length is checked before memory is taken, so a fresh record still has no buffer.
            EXPECT_EQ(r.bmp.data, nullptr);
        }
    }
}

TEST(BmpRead, RefusedFiles)
{
    // Cuts a valid 2 x 2 file to a given length. The lengths 53 and 1077 are one byte less than
    // the headers need; 54 and 1078 leave complete headers with no pixels.
    auto header_only = [](int bits, size_t length) { return bmp_file(2, 2, bits).substr(0, length); };
    struct Case {
        const char *what;
        std::string bytes;
        int status;
        // Null marks the cases refused for their length, where only part of the message is
        // checked.
        const char *message; // %s is the file's name
    } cases[] = {
        {"bit count 16", bmp_file(4, 4, 16), BMP_READ_BAD_DEPTH, "BMP file %s is not 8-bit or 24-bit.\n"},
        {"bit count 32", bmp_file(4, 4, 32), BMP_READ_BAD_DEPTH, "BMP file %s is not 8-bit or 24-bit.\n"},
        {"too short to hold a bit count", "BM", BMP_READ_BAD_DEPTH, "BMP file %s is not 8-bit or 24-bit.\n"},
        {"24-bit header cut", header_only(24, 53), BMP_READ_TOO_SMALL, "Input file %s is too small to be an 24-bit BMP file.\n"},
        {"8-bit palette cut", header_only(8, 1077), BMP_READ_TOO_SMALL, "Input file %s is too small to be an 8-bit BMP file.\n"},
        {"zero width", bmp_file(0, 4, 24), BMP_READ_NOT_POSITIVE,
         "BMP file %s has a width or height that is not positive (0 x 4).\n"},
        {"top-down (negative height)", bmp_file(4, -3, 24), BMP_READ_NOT_POSITIVE,
         "BMP file %s has a width or height that is not positive (4 x -3).\n"},
        {"negative width, 8-bit", bmp_file(-4, 3, 8), BMP_READ_NOT_POSITIVE,
         "BMP file %s has a width or height that is not positive (-4 x 3).\n"},
        {"hostile size 100000 x 100000", header_only(24, 54), BMP_READ_TOO_SHORT, nullptr},
        // 2^31 - 1 square: the pixel array's length does not even fit in 64 bits.
        {"hostile size 2147483647 x 2147483647", header_only(24, 54), BMP_READ_TOO_SHORT, nullptr},
        {"hostile size 2147483647 x 2147483647, 8-bit", header_only(8, 1078), BMP_READ_TOO_SHORT, nullptr},
    };
    // Width is at offset 18 and height at offset 22. The entries are picked by index, so a case
    // added to the table before the last three must shift the indices 8, 9 and 10 here.
    put32(cases[8].bytes, 18, 100000);
    put32(cases[8].bytes, 22, 100000);
    for (size_t i : {size_t{9}, size_t{10}}) {
        put32(cases[i].bytes, 18, 0x7FFFFFFF);
        put32(cases[i].bytes, 22, 0x7FFFFFFF);
    }

    kt::TempDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = dir.file("refused.bmp");
        ASSERT_TRUE(kt::write_file(path, c.bytes));
        Record r(BMP_TYPE_WINDIB);
        // The record already holds a picture, 11 x 12 in 24 bits, so the checks can tell whether a
        // refused read disturbed it. Its rows are 33 bytes padded to 36, which gives the 36 * 12
        // capacity checked at the end.
        r.bmp.width = 11;
        r.bmp.height = 12;
        r.bmp.bpp = 24;
        ASSERT_EQ(bmp_alloc(&r.bmp), 1);
        unsigned char *buffer = r.bmp.data;
        MsgStream msg;
        EXPECT_EQ(bmp_read(&r.bmp, path.c_str(), msg.get()), c.status);
        if (c.message) {
            char expected[512];
            std::snprintf(expected, sizeof expected, c.message, path.c_str());
            EXPECT_EQ(msg.text(), expected);
            EXPECT_EQ(r.bmp.width, 11); // refused before the record is touched
            EXPECT_EQ(r.bmp.height, 12);
        } else {
            EXPECT_NE(msg.text().find("is too short"), std::string::npos) << msg.text();
        }
        // Whatever the reason for the refusal, the caller's buffer is neither freed nor replaced.
        EXPECT_EQ(r.bmp.data, buffer);
        EXPECT_EQ(r.bmp.size_allocated, 36 * 12);
    }
}

TEST(BmpRead, HugeFileWithAHugeHeaderIsNoMemory)
{
    // 30000 x 30000 24-bit: 2.7 GB of pixels, and the (sparse) file really is that long.
    // The size does not fit the record's 32-bit capacity: refused before anything overflows.
    kt::TempDir dir;
    std::string path = dir.file("huge.bmp");
    std::string header = bmp_file(1, 1, 24).substr(0, 54);
    put32(header, 18, 30000);
    put32(header, 22, 30000);
    ASSERT_TRUE(kt::write_file(path, header));
    std::error_code ec;
    // The file is extended without writing the pixels. Its length has to match the header, or the
    // read would end with BMP_READ_TOO_SHORT before it reached the allocation. The error code
    // overload lets a file system that cannot do this skip the test instead of throwing.
    std::filesystem::resize_file(path, 54 + uint64_t{90000} * 30000, ec);
    if (ec) GTEST_SKIP() << "no sparse file here: " << ec.message();
    MsgStream msg;
    Record r(BMP_TYPE_WINDIB);
    // 90000 * 30000 = 2,700,000,000 bytes is above the 2,147,483,647 a signed 32-bit capacity can
    // hold.
    EXPECT_EQ(bmp_read(&r.bmp, path.c_str(), msg.get()), BMP_READ_NO_MEMORY);
    EXPECT_EQ(msg.text(), "Image " + path + " is 30000 x 30000 pixels.\nCannot allocate memory for bitmap.\n");
    EXPECT_EQ(r.bmp.data, nullptr);
    EXPECT_EQ(r.bmp.size_allocated, 0);
}

TEST(BmpInfo, BmpHeaderFields)
{
    kt::TempDir dir;
    std::string path = dir.file("info.bmp");
    std::string file = bmp_file(9, 7, 8);
    ASSERT_TRUE(kt::write_file(path, file));
    int w = 0, h = 0, bits = 0;
    EXPECT_EQ(bmp_info(path.c_str(), &w, &h, &bits, nullptr), 0);
    EXPECT_EQ(w, 9);
    EXPECT_EQ(h, 7);
    EXPECT_EQ(bits, 8);
    // Each output pointer may be null, so a caller can ask for the status alone.
    EXPECT_EQ(bmp_bmp_info(path.c_str(), nullptr, nullptr, nullptr, nullptr), 0);

    // What bmp_read refuses has no size either: the header's numbers are not passed on.
    struct Refused {
        const char *what;
        // Each case patches one byte of a little-endian field. Byte 25 is the top byte of the
        // height and makes it negative; byte 23 is its second byte and turns 7 into 7 + 256 = 263;
        // byte 28 is the low byte of the bit count.
        int at;      // byte changed
        char value;
        int result;
    } refused[] = {
        {"bit count 0xF0", 28, static_cast<char>(0xF0), BMP_READ_BAD_DEPTH},
        {"bit count 32", 28, 32, BMP_READ_BAD_DEPTH},
        {"negative height", 25, static_cast<char>(0xFF), BMP_READ_NOT_POSITIVE},
        {"zero width", 18, 0, BMP_READ_NOT_POSITIVE},
        {"height 263", 23, 1, BMP_READ_TOO_SHORT}, // more rows than the file holds
    };
    for (const Refused &k : refused) {
        SCOPED_TRACE(k.what);
        // Starts from the valid file each time, so the changes do not add up.
        std::string changed = file;
        changed[static_cast<size_t>(k.at)] = k.value;
        ASSERT_TRUE(kt::write_file(path, changed));
        // A value no valid header yields, so an output written despite the refusal would show.
        w = h = bits = -1;
        EXPECT_EQ(bmp_info(path.c_str(), &w, &h, &bits, nullptr), k.result);
        EXPECT_EQ(w, -1);
        Record r;
        EXPECT_EQ(bmp_read(&r.bmp, path.c_str(), nullptr), k.result); // the reader agrees
    }

    // One byte less than the 54 bytes of headers. The info function has a single message for this,
    // without the depth that the reader's message names.
    ASSERT_TRUE(kt::write_file(path, file.substr(0, 53)));
    MsgStream msg;
    EXPECT_EQ(bmp_bmp_info(path.c_str(), &w, &h, &bits, msg.get()), BMP_READ_TOO_SMALL);
    EXPECT_EQ(msg.text(), "Input file " + path + " is too small to be a BMP file.\n");
}

} // namespace

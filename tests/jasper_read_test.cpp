// Reading JPEG 2000 and PNM pictures into a BMPIMAGE through the component-image decoder:
// component rules, sample shifts, byte placement for both layouts, results and messages.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bmp/bmp_jasper.h"
#include "bmp/bmp_png.h"
#include "decode/bmp_read.h"
#include "bmp/component_image.h"
#include "support/image_fixtures.h"
#include "mem/zyq_mem.h"
#include "support/testutil.h"

namespace {

using kt::MsgStream;
using kt::Record;

// The traces below print "dib" for a nonzero type, so they count on BMP_TYPE_TOPDOWN being 0.
const int kTypes[] = {BMP_TYPE_TOPDOWN, BMP_TYPE_WINDIB};

// A failed ASSERT in here leaves this helper but not the calling test, which goes on to its pixel
// checks with the failure recorded.
void expect_grey_palette(const BMPIMAGE &bmp)
{
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(bmp.red[i], i);
        ASSERT_EQ(bmp.green[i], i);
        ASSERT_EQ(bmp.blue[i], i);
    }
}

TEST(JasperRead, OneComponentGivesGreyWithTheSamplesAsBytes)
{
    kt::TempDir dir;
    const int w = 5, h = 3; // DIB rows of 5 bytes are padded to 8
    // Ignores the component and takes component 0, so the same function serves the PGM and the
    // JPEG 2000 file and both must give the same bytes.
    auto value = [](int x, int y, int) { return unsigned(kt::pixel(x, y, 0)); };
    const std::string pgm = dir.file("grey.pgm");
    ASSERT_TRUE(kt::write_file(pgm, kt::pnm_bytes(5, w, h, 255, value)));
    const std::string j2k = kt::make_jpeg2000(dir, "grey.j2k", w, h, 1, 8, value);
    for (const std::string &path : {pgm, j2k}) {
        for (int type : kTypes) {
            SCOPED_TRACE(path + (type ? " dib" : " top"));
            Record r(type);
            ASSERT_EQ(bmp_jasper_read(&r.bmp, path.c_str(), nullptr), 0);
            EXPECT_EQ(r.bmp.bpp, 8);
            EXPECT_EQ(r.bmp.width, w);
            EXPECT_EQ(r.bmp.height, h);
            expect_grey_palette(r.bmp);
            // A DIB row is padded to a multiple of 4 bytes, so 5 becomes 8; a top-down row is
            // packed.
            const int stride = type == BMP_TYPE_WINDIB ? 8 : 5;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    // A DIB keeps its bottom row first: with h = 3, picture row 0 is stored as row
                    // 2 and starts at byte 16.
                    const int row = type == BMP_TYPE_WINDIB ? h - 1 - y : y;
                    ASSERT_EQ(r.bmp.data[row * stride + x], value(x, y, 0));
                }
        }
    }
}

// 16-bit colour: the high byte of each sample, as opj_decompress reports the samples;
// component 0 is byte 0 of a top-down pixel and byte 2 of a DIB pixel.
TEST(JasperRead, ThreeComponentSixteenBitGivesHighBytesInLayoutOrder)
{
    kt::TempDir dir;
    const int w = 7, h = 4; // DIB rows of 21 bytes are padded to 24
    const std::string jp2 = kt::make_jpeg2000(dir, "deep.jp2", w, h, 3, 16, [](int x, int y, int c) { return kt::wide_pixel(x, y, c, 16); });
    // The samples as an independent decoder sees them. The maxval check makes sure that it kept 16
    // bits, without which the shift by 8 below would be wrong.
    const kt::Pnm ref = kt::opj_reference(dir, jp2, 3);
    ASSERT_EQ(ref.maxval, 65535u);
    for (int type : kTypes) {
        Record r(type);
        ASSERT_EQ(bmp_jasper_read(&r.bmp, jp2.c_str(), nullptr), 0);
        EXPECT_EQ(r.bmp.bpp, 24);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 3; ++c) {
                    const unsigned expect = ref.at(x, y, c) >> 8;
                    // Checks the reference against the source pattern before the reader is judged
                    // by it, so a fault in the fixture or in the encoder shows up here and not as
                    // a reader failure.
                    ASSERT_EQ(expect, kt::pixel(x, y, c));
                    // For x = 1, y = 0, c = 0 the DIB offset is 3 * 24 + 3 + 2 = 77 and the
                    // top-down offset is 3. The 2 - c turns the order of the three colour bytes
                    // round, and h - 1 - y the order of the rows.
                    const size_t at = static_cast<size_t>(type == BMP_TYPE_WINDIB ? (h - 1 - y) * 24 + x * 3 + 2 - c : y * 21 + x * 3 + c);
                    ASSERT_EQ(r.bmp.data[at], expect) << x << "," << y << "," << c;
                }
    }
}

TEST(JasperRead, FourComponentsUseTheFirstThree)
{
    kt::TempDir dir;
    const std::string path = kt::make_jpeg2000(dir, "rgba.j2k", 6, 5, 4, 8, [](int x, int y, int c) {
        // The fourth component is a constant 0xEE, unlike the pattern of the other three, so
        // mixing it into the colours would show in the comparison.
        return c == 3 ? 0xEEu : unsigned(kt::pixel(x, y, c));
    });
    for (int type : kTypes) {
        Record r(type);
        ASSERT_EQ(bmp_jasper_read(&r.bmp, path.c_str(), nullptr), 0);
        EXPECT_EQ(r.bmp.bpp, 24);
        // Record::colour takes picture coordinates and a component for either layout, so the same
        // comparison serves both types.
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 6; ++x)
                for (int c = 0; c < 3; ++c) ASSERT_EQ(r.colour(x, y, c), kt::pixel(x, y, c));
    }
}

TEST(JasperRead, RefusesTwoComponentsAndSubsampledChroma)
{
    kt::TempDir dir;
    const std::string two = kt::make_jpeg2000(dir, "two.j2k", 4, 4, 2, 8, [](int, int, int) { return 9u; });
    Record r;
    MsgStream msg;
    EXPECT_EQ(bmp_jasper_read(&r.bmp, two.c_str(), msg.get()), BMP_JASPER_COMPONENT_COUNT);
    EXPECT_EQ(msg.text(), "File " + two + " has 2 image components--can't process.\n");
    // A refusal leaves the record without a picture, and the same record is then used for the
    // second file.
    EXPECT_EQ(r.bmp.data, nullptr);

    // One 16 x 8 plane and two of 8 x 4: 128 + 64 = 192 bytes. The sizes have to match the -F
    // argument below, where 2x2 halves the second and third components in both directions.
    ASSERT_TRUE(kt::write_file(dir.file("yuv.raw"), std::string(16 * 8 + 2 * 8 * 4, '\x33')));
    const std::string sub = dir.file("yuv420.j2k");
    kt::run_tool("opj_compress", {"-i", dir.file("yuv.raw"), "-o", sub, "-F", "16,8,3,8,u@1x1:2x2:2x2", "-n", "1"});
    MsgStream msg2;
    EXPECT_EQ(bmp_jasper_read(&r.bmp, sub.c_str(), msg2.get()), BMP_JASPER_COMPONENT_SIZES);
    EXPECT_EQ(msg2.text(), "File " + sub + " has different-sized image components.\n");
}

// Depths other than 8 bits are shifted, not scaled: 4 bits << 4, 10 bits >> 2, PBM white
// (1) becomes 128.
TEST(JasperRead, SamplesAreShiftedToBytes)
{
    kt::TempDir dir;
    // kind is the digit of the PNM format. 9 << 4 = 144, and 15 << 4 = 240 rather than 255; 514 >>
    // 2 = 128; 0x12FF >> 8 = 0x12. A maxval of 200 needs 8 bits, so its samples stay as they are.
    // In the bitmap kinds 1 and 4 a sample of 0 is white and gives 128, and 1 is black and gives
    // 0.
    struct Case {
        int kind;
        unsigned maxval;
        unsigned sample;
        int byte;
    } const cases[] = {
        {5, 15, 9, 144}, {5, 15, 15, 240}, {2, 1023, 1023, 255}, {2, 1023, 514, 128}, {5, 1, 1, 128},
        {4, 1, 0, 128},  {1, 1, 1, 0},     {5, 65535, 0x12FF, 0x12}, {5, 200, 200, 200},
    };
    for (const Case &k : cases) {
        // The name has no extension, so the format must be told from the bytes.
        const std::string path = dir.file("p");
        ASSERT_TRUE(kt::write_file(path, kt::pnm_bytes(k.kind, 3, 2, k.maxval, [&](int, int, int) { return k.sample; })));
        Record r;
        ASSERT_EQ(bmp_jasper_read(&r.bmp, path.c_str(), nullptr), 0);
        // The picture has the same sample everywhere, so one pixel is enough; this is the last of
        // the 3 x 2.
        EXPECT_EQ(r.at(2, 1), k.byte) << "P" << k.kind << " maxval " << k.maxval << " sample " << k.sample;
    }
}

// The same picture as PNM read here and as PNG made by netpbm's pnmtopng and read by the
// PNG decoder: the same record, for 8-bit and 16-bit grey and colour. (-force: no
// palette, so the PNG keeps the PNM's depth and colour type.)
TEST(JasperRead, PnmAgreesWithNetpbmsPng)
{
    kt::TempDir dir;
    for (int kind : {5, 6}) {
        for (unsigned maxval : {255u, 65535u}) {
            SCOPED_TRACE(testing::Message() << "P" << kind << " maxval " << maxval);
            // Picks the range of the samples: wide_pixel must fill the 16 bits of a maxval of
            // 65535 but stay within 8 bits for 255.
            const int bits = maxval > 255 ? 16 : 8;
            const std::string pnm = dir.file("pic.pnm");
            const std::string png = dir.file("pic.png");
            const std::string bytes =
                kt::pnm_bytes(kind, 13, 7, maxval, [&](int x, int y, int c) { return kt::wide_pixel(x, y, c, bits); });
            ASSERT_TRUE(kt::write_file(pnm, bytes));
            std::string out;
            ASSERT_TRUE(kt::run_tool("pnmtopng", {"-force", pnm}, {}, &out));
            ASSERT_TRUE(kt::write_file(png, out));
            for (int type : kTypes) {
                Record a(type), b(type);
                ASSERT_EQ(bmp_jasper_read(&a.bmp, pnm.c_str(), nullptr), 0);
                ASSERT_EQ(bmp_read_png(&b.bmp, png.c_str(), nullptr), 0);
                ASSERT_EQ(a.bmp.bpp, kind == 6 ? 24 : 8);
                // Comes before the comparison of the bytes, because the row length of each record
                // follows from its depth.
                ASSERT_EQ(b.bmp.bpp, a.bmp.bpp);
                // Compares the seven rows as one block, so row order, colour order and row length
                // must agree as well as the pixel values.
                EXPECT_EQ(std::string(reinterpret_cast<char *>(a.bmp.data), static_cast<size_t>(7 * bmp_bytewidth(&a.bmp))),
                          std::string(reinterpret_cast<char *>(b.bmp.data), static_cast<size_t>(7 * bmp_bytewidth(&b.bmp))));
            }
        }
    }
}

// With a null record the return value is the format found, not 0 for success, and errors come back
// as the BMP_JASPER_ codes. Both output streams are captured to show that asking is silent, even
// for an unknown or missing file.
TEST(JasperRead, AskedWithoutARecordOnlyIdentifies)
{
    kt::TempDir dir;
    const std::string pnm = dir.file("noext");
    ASSERT_TRUE(kt::write_file(pnm, kt::pnm_bytes(6, 2, 2, 255, [](int, int, int) { return 1u; })));
    const std::string j2k = kt::make_jpeg2000(dir, "c.j2c", 4, 4, 3, 8, [](int, int, int) { return 1u; });
    const std::string jp2 = kt::make_jpeg2000(dir, "f.jp2", 4, 4, 3, 8, [](int, int, int) { return 1u; });
    const std::string text = dir.file("notes.txt");
    ASSERT_TRUE(kt::write_file(text, "plain words\n"));
    const std::string broken = dir.file("broken.pgm");
    // A complete header with none of its 16 samples, so decoding it would fail while identifying
    // it works.
    ASSERT_TRUE(kt::write_file(broken, "P5\n4 4\n255\n"));

    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(bmp_jasper_read(nullptr, pnm.c_str(), nullptr), CIMG_FMT_PNM);
    EXPECT_EQ(bmp_jasper_read(nullptr, j2k.c_str(), nullptr), CIMG_FMT_J2K);
    EXPECT_EQ(bmp_jasper_read(nullptr, jp2.c_str(), nullptr), CIMG_FMT_JP2);
    EXPECT_EQ(bmp_jasper_read(nullptr, broken.c_str(), nullptr), CIMG_FMT_PNM); // identified, not decoded
    EXPECT_EQ(bmp_jasper_read(nullptr, text.c_str(), nullptr), BMP_JASPER_UNKNOWN_FORMAT);
    EXPECT_EQ(bmp_jasper_read(nullptr, dir.file("missing").c_str(), nullptr), BMP_JASPER_CANNOT_OPEN);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(JasperRead, FailureMessages)
{
    kt::TempDir dir;
    const std::string missing = dir.file("missing.jp2");
    const std::string text = dir.file("notes.txt");
    ASSERT_TRUE(kt::write_file(text, "plain words\n"));
    const std::string broken = dir.file("broken.pgm");
    // Two of the 16 samples the header calls for: the format is known but the picture can't be
    // decoded.
    ASSERT_TRUE(kt::write_file(broken, "P5\n4 4\n255\n\x01\x02"));
    Record r;
    MsgStream msg;
    EXPECT_EQ(bmp_jasper_read(&r.bmp, missing.c_str(), msg.get()), BMP_JASPER_CANNOT_OPEN);
    EXPECT_EQ(bmp_jasper_read(&r.bmp, text.c_str(), msg.get()), BMP_JASPER_UNKNOWN_FORMAT);
    EXPECT_EQ(bmp_jasper_read(&r.bmp, broken.c_str(), msg.get()), BMP_JASPER_CANNOT_DECODE);
    // The three calls share one stream, so this checks the order of the messages too, and that
    // each failure adds exactly one line.
    EXPECT_EQ(msg.text(), "Could not open file " + missing + " for input.\n" + "Format of file " + text +
                              " unknown by Jasper library.\n" + "Could not read file " + broken + " with Jasper library.\n");
    EXPECT_EQ(r.bmp.data, nullptr);
}

TEST(JasperRead, OutOfMemory)
{
    kt::TempDir dir;
    // 20 x 10 colour: the record needs 600 bytes, each component's samples 800.
    const std::string path = kt::make_jpeg2000(dir, "m.j2k", 20, 10, 3, 8, [](int x, int y, int c) { return unsigned(kt::pixel(x, y, c)); });
    Record r;
    MsgStream msg;
    // The limit works on the size of a single request. At 500 the record's 20 x 10 x 3 = 600 bytes
    // are refused. At 600 they pass, so a request equal to the limit is granted, and the 800 bytes
    // for a component's samples (200 samples of 4 bytes) are refused instead.
    zyq_mem_set_fail_limit(500);
    EXPECT_EQ(bmp_jasper_read(&r.bmp, path.c_str(), msg.get()), BMP_JASPER_NO_MEMORY);
    zyq_mem_set_fail_limit(600);
    EXPECT_EQ(bmp_jasper_read(&r.bmp, path.c_str(), msg.get()), BMP_JASPER_NO_SAMPLE_MEMORY);
    // The limit is shared by the whole process, and -1 lifts it; left in place it would make the
    // read below and later tests fail.
    zyq_mem_set_fail_limit(-1);
    // The depth tells which request failed: 24 for the whole record, 8 for the samples of one
    // component.
    EXPECT_EQ(msg.text(), "Not enough mem for 20 x 10 x 24 Jasper image from file " + path + ".\n" +
                              "Not enough mem for 20 x 10 x 8 Jasper image from file " + path + ".\n");
    // Both failures must have left the record and the decoder fit for use, as the same record now
    // takes the picture.
    ASSERT_EQ(bmp_jasper_read(&r.bmp, path.c_str(), msg.get()), 0);
    EXPECT_EQ(r.colour(19, 9, 2), kt::pixel(19, 9, 2));
}

// Cut and damaged files through the reader: a negative result (or, for damage the formats
// can't detect, a picture), never a crash or a leak.
TEST(JasperRead, DamagedFilesEndCleanly)
{
    kt::TempDir dir;
    auto value = [](int x, int y, int c) { return unsigned(x * y + c * 50) & 0xFF; };
    ASSERT_TRUE(kt::write_file(dir.file("g.ppm"), kt::pnm_bytes(6, 8, 8, 255, value)));
    const std::string files[] = {dir.file("g.ppm"), kt::make_jpeg2000(dir, "g.jp2", 8, 8, 3, 8, value),
                                 kt::make_jpeg2000(dir, "g.j2k", 8, 8, 1, 8, value)};
    const std::string bad = dir.file("bad");
    for (const std::string &file : files) {
        const std::string good = kt::read_file(file);
        // Cuts from an empty file to one that lacks its last three bytes. Even that small loss
        // must be an error here, for the PPM just one pixel, while a JPEG cut in half is still
        // read with a warning.
        for (size_t len : {size_t{0}, size_t{3}, size_t{12}, good.size() / 4, good.size() / 2, good.size() - 3}) {
            ASSERT_TRUE(kt::write_file(bad, good.substr(0, len)));
            Record r(BMP_TYPE_WINDIB);
            EXPECT_LT(bmp_jasper_read(&r.bmp, bad.c_str(), nullptr), 0) << file << " cut at " << len;
        }
        for (size_t pos = 0; pos < good.size(); pos += 7) {
            // Starts from the good bytes again, so there is one damaged byte at a time. XOR with
            // 0xA5 flips four of its bits, so the byte is sure to change.
            std::string damaged = good;
            damaged[pos] = static_cast<char>(damaged[pos] ^ 0xA5);
            ASSERT_TRUE(kt::write_file(bad, damaged));
            Record r(BMP_TYPE_WINDIB);
            const int st = bmp_jasper_read(&r.bmp, bad.c_str(), nullptr);
            // A positive result would be a format code, which belongs to a call without a record,
            // so it is refused here along with -1.
            EXPECT_TRUE(st == 0 || (st >= -9 && st <= -2)) << file << " damaged at " << pos;
        }
    }
}

// ---- the general reader's rules for these formats ----

std::string warning_for(const std::string &path)
{
    return "Warning:  file " + path + " has no extension.  Treating as BMP file.\n";
}

TEST(FormatDispatch, NamesWithoutAKnownExtension)
{
    kt::TempDir dir;
    auto value = [](int x, int y, int c) { return unsigned(kt::pixel(x, y, c)); };
    // A PNM file called "noext": identified and read, no warning.
    const std::string pnm = dir.file("noext");
    ASSERT_TRUE(kt::write_file(pnm, kt::pnm_bytes(5, 6, 4, 255, value)));
    // A BMP file without a dot: not identified, so read as BMP after the warning.
    const std::string ppm = dir.file("src.ppm");
    ASSERT_TRUE(kt::write_file(ppm, kt::pnm_bytes(6, 6, 4, 255, value)));
    std::string bmp_bytes;
    // The depth is fixed at 24 bits because the six-by-four picture has few colours and the table
    // below expects a 24-bit record.
    ASSERT_TRUE(kt::run_tool("ppmtobmp", {"-bpp=24", ppm}, {}, &bmp_bytes));
    const std::string bmp = dir.file("bmpnodot");
    ASSERT_TRUE(kt::write_file(bmp, bmp_bytes));
    // Extensions the reader doesn't know itself.
    const std::string jp2 = kt::make_jpeg2000(dir, "pic.JP2", 6, 4, 3, 8, value);
    const std::string j2c = kt::make_jpeg2000(dir, "pic.j2c", 6, 4, 1, 8, value);

    struct Case {
        std::string path;
        int bpp;
        bool warns;
    } const cases[] = {{pnm, 8, false}, {bmp, 24, true}, {jp2, 24, false}, {j2c, 8, false}};
    for (const Case &k : cases) {
        for (int type : kTypes) {
            SCOPED_TRACE(k.path + (type ? " dib" : " top"));
            Record r(type);
            MsgStream msg;
            ASSERT_EQ(bmp_read(&r.bmp, k.path.c_str(), msg.get()), 0);
            // rfind from position 0 asks whether the text begins with the warning. Equality
            // wouldn't do for the BMP file, since its reader adds a line with the picture size.
            EXPECT_EQ(msg.text().rfind(warning_for(k.path), 0) == 0, k.warns) << msg.text();
            if (!k.warns) {
                EXPECT_EQ(msg.text(), "");
            }
            ASSERT_EQ(r.bmp.bpp, k.bpp);
            ASSERT_EQ(r.bmp.width, 6);
            // An 8-bit record has just component 0 to compare; its bytes can be checked directly
            // because the pattern was written as grey samples.
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 6; ++x)
                    for (int c = 0; c < (k.bpp == 8 ? 1 : 3); ++c) ASSERT_EQ(r.colour(x, y, c), kt::pixel(x, y, c));
        }
    }
}

TEST(FormatDispatch, PngFilesGoToThePngDecoder)
{
    kt::TempDir dir;
    // A JPEG 2000 file named .png is the PNG decoder's, which refuses it.
    const std::string jp2 = dir.file("wrong.PNG");
    // The contents are a valid JPEG 2000 file, so this shows that the extension .png, in either
    // case, outweighs what the bytes say.
    ASSERT_TRUE(kt::write_file(jp2, kt::read_file(kt::make_jpeg2000(dir, "right.jp2", 4, 4, 3, 8, [](int, int, int) { return 5u; }))));
    Record r;
    MsgStream msg;
    EXPECT_EQ(bmp_read(&r.bmp, jp2.c_str(), msg.get()), BMP_PNG_NOT_PNG);
    const std::string missing = dir.file("gone.png");
    EXPECT_EQ(bmp_read(&r.bmp, missing.c_str(), msg.get()), BMP_PNG_CANNOT_OPEN);
    int w = 0;
    // The height and depth pointers are null here, so bmp_info must accept a caller that asks for
    // the width alone.
    EXPECT_EQ(bmp_info(missing.c_str(), &w, nullptr, nullptr, msg.get()), BMP_PNG_CANNOT_OPEN);
    // The message about the missing file comes twice, once from bmp_read and once from bmp_info.
    EXPECT_EQ(msg.text(), "File doesn't appear to be PNG.\nCannot open file " + missing + " for PNG input.\n" +
                              "Cannot open file " + missing + " for PNG input.\n");

    // bmp_info reports PNG headers, and component-image files from their own headers.
    const std::string png = kt::source_path("samples/harbour.png");
    int h = 0, bits = 0;
    MsgStream quiet;
    EXPECT_EQ(bmp_info(png.c_str(), &w, &h, &bits, quiet.get()), 0);
    EXPECT_EQ(w, 240);
    EXPECT_EQ(h, 160);
    EXPECT_EQ(bits, 24);
    EXPECT_EQ(quiet.text(), "");
    const std::string jp2_sample = kt::source_path("samples/meadow.jp2");
    MsgStream unwarned;
    EXPECT_EQ(bmp_info(jp2_sample.c_str(), &w, &h, &bits, unwarned.get()), 0);
    EXPECT_EQ(unwarned.text(), "");
    // The sample's size isn't written down here; the header reading is checked against a full
    // decode instead.
    Record decoded;
    ASSERT_EQ(bmp_read(&decoded.bmp, jp2_sample.c_str(), nullptr), 0);
    EXPECT_EQ(w, decoded.bmp.width);
    EXPECT_EQ(h, decoded.bmp.height);
    EXPECT_EQ(bits, decoded.bmp.bpp);
}

// Every bundled sample picture, read as a user would through bmp_read into both layouts,
// against what Debian's own decoders (djpeg, netpbm, OpenJPEG) make of it. 8-bit records
// are compared through their palette.
TEST(FormatDispatch, BundledSamples)
{
    kt::TempDir dir;
    auto tool_output = [](const std::string &tool, const std::vector<std::string> &args) {
        std::string out;
        // A lambda that returns a value can't use ASSERT, so a failed tool is recorded and the
        // test goes on; the check for a width above 0 below catches a reference that came out
        // empty.
        EXPECT_TRUE(kt::run_tool(tool, args, {}, &out)) << tool;
        return kt::parse_pnm(out);
    };
    const std::string jp2 = kt::source_path("samples/meadow.jp2");
    const std::string pgm = kt::source_path("samples/shore-grey.pgm");
    struct Case {
        std::string path;
        kt::Pnm ref;
        int bpp;
    } const cases[] = {
        {kt::source_path("samples/garden.jpg"), tool_output("djpeg", {"-pnm", kt::source_path("samples/garden.jpg")}), 24},
        {kt::source_path("samples/street-grey.jpg"),
         tool_output("djpeg", {"-pnm", kt::source_path("samples/street-grey.jpg")}), 8},
        {kt::source_path("samples/cottage.bmp"), tool_output("bmptopnm", {kt::source_path("samples/cottage.bmp")}), 24},
        {kt::source_path("samples/lantern-8bit.bmp"),
         tool_output("bmptopnm", {kt::source_path("samples/lantern-8bit.bmp")}), 8},
        {kt::source_path("samples/harbour.png"), tool_output("pngtopnm", {kt::source_path("samples/harbour.png")}), 24},
        {jp2, kt::opj_reference(dir, jp2, 3), 24},
        {pgm, kt::parse_pnm(kt::read_file(pgm)), 8},
    };
    for (const Case &k : cases) {
        ASSERT_GT(k.ref.width, 0);
        for (int type : kTypes) {
            SCOPED_TRACE(k.path + (type ? " dib" : " top"));
            Record r(type);
            MsgStream msg;
            ASSERT_EQ(bmp_read(&r.bmp, k.path.c_str(), msg.get()), 0);
            // The BMP reader names the size it reads; the others are silent.
            const bool bmp = k.path.ends_with(".bmp");
            EXPECT_EQ(msg.text(), bmp ? "Image " + k.path + " is " + std::to_string(k.ref.width) + " x " +
                                            std::to_string(k.ref.height) + " pixels.\n"
                                      : "");
            ASSERT_EQ(r.bmp.width, k.ref.width);
            ASSERT_EQ(r.bmp.height, k.ref.height);
            ASSERT_EQ(r.bmp.bpp, k.bpp);
            // In an 8-bit record the pixel byte is an index, so its colour is looked up here
            // before comparing. For a reference with one channel only the red table is looked at.
            const int32_t *palette[3] = {r.bmp.red, r.bmp.green, r.bmp.blue};
            for (int y = 0; y < r.bmp.height; ++y)
                for (int x = 0; x < r.bmp.width; ++x)
                    for (int c = 0; c < k.ref.channels; ++c) {
                        // For example, channel 2 of an 8-bit pixel with byte 40 is blue[40], while
                        // in a 24-bit record it is the pixel's own third component.
                        const int got = k.bpp == 8 ? palette[c][r.colour(x, y, 0)] : r.colour(x, y, c);
                        ASSERT_EQ(unsigned(got), k.ref.at(x, y, c)) << "pixel " << x << "," << y;
                    }
        }
    }
}

} // namespace

namespace {

// The size-only reading gives exactly the size (and depth) the decoder gives, for every kind
// of file the decoder takes, or fails as the decoder does; it never falls back to reading
// bytes of these formats as a BMP header.
TEST(FormatInfo, SizeOnlyReadingAgreesWithTheDecoder)
{
    kt::TempDir dir;
    auto value = [](int x, int y, int c) { return unsigned(kt::pixel(x, y, c)); };
    auto bit = [](int x, int y, int) { return unsigned((x + y) & 1); };
    struct Case {
        std::string path;
        // A single expected value serves for bmp_read and bmp_info, which ties the two to the same
        // error code and not merely to failing together.
        int result; // of both readings
    };
    const std::string p3 = dir.file("plain.ppm"), p4 = dir.file("bits.pbm"), p5 = dir.file("grey.pgm"),
                      p6 = dir.file("raw16.ppm"), cut = dir.file("cut.ppm"), noext = dir.file("noext");
    ASSERT_TRUE(kt::write_file(p3, kt::pnm_bytes(3, 7, 5, 255, value)));
    // 19 pixels don't fill whole bytes: a row takes 3 bytes with 5 bits unused, which a size check
    // on packed bits has to allow for.
    ASSERT_TRUE(kt::write_file(p4, kt::pnm_bytes(4, 19, 3, 1, bit)));
    // The comment in the header must be skipped on the way to the numbers.
    ASSERT_TRUE(kt::write_file(p5, kt::pnm_bytes(5, 301, 2, 255, value, "a comment")));
    // The largest sample is 8 * 7000 + 3 * 300 + 2 = 56902, within the maxval of 65535.
    ASSERT_TRUE(kt::write_file(p6, kt::pnm_bytes(6, 9, 4, 65535, [](int x, int y, int c) { return unsigned(x * 7000 + y * 300 + c); })));
    const std::string whole = kt::pnm_bytes(6, 40, 30, 255, value);
    // The header is complete and just the last of the 40 x 30 x 3 = 3600 sample bytes is gone. The
    // size-only reading must refuse it like the decoder, so reading the header alone isn't enough.
    ASSERT_TRUE(kt::write_file(cut, whole.substr(0, whole.size() - 1))); // one byte short
    ASSERT_TRUE(kt::write_file(noext, kt::pnm_bytes(5, 11, 13, 255, value)));
    ASSERT_TRUE(kt::write_file(dir.file("yuv.raw"), std::string(16 * 8 + 2 * 8 * 4, '\x33')));
    const std::string sub = dir.file("yuv420.j2k"); // subsampled chroma
    kt::run_tool("opj_compress", {"-i", dir.file("yuv.raw"), "-o", sub, "-F", "16,8,3,8,u@1x1:2x2:2x2", "-n", "1"});
    const Case cases[] = {
        {p3, 0},
        {p4, 0},
        {p5, 0},
        {p6, 0},
        {noext, 0},
        {kt::make_jpeg2000(dir, "colour.jp2", 33, 17, 3, 8, value), 0},
        {kt::make_jpeg2000(dir, "grey.j2k", 5, 300, 1, 8, value), 0},
        {kt::make_jpeg2000(dir, "wide.jp2", 20, 10, 3, 12, value), 0},
        {kt::make_jpeg2000(dir, "alpha.jp2", 8, 6, 4, 8, value), 0},
        {kt::make_jpeg2000(dir, "two.j2k", 8, 6, 2, 8, value), BMP_JASPER_COMPONENT_COUNT},
        {sub, BMP_JASPER_COMPONENT_SIZES},
        {cut, BMP_JASPER_CANNOT_DECODE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        Record r;
        EXPECT_EQ(bmp_read(&r.bmp, c.path.c_str(), nullptr), c.result);
        // The -1 can't be a real size, so finding it in w after a failure shows that bmp_info left
        // the caller's value alone.
        int w = -1, h = -1, bits = -1;
        MsgStream msg;
        EXPECT_EQ(bmp_info(c.path.c_str(), &w, &h, &bits, msg.get()), c.result);
        if (c.result != 0) {
            EXPECT_EQ(w, -1);
            // After a failure the record holds no picture to compare with.
            continue;
        }
        EXPECT_EQ(msg.text(), ""); // no "Treating as BMP" warning
        EXPECT_EQ(w, r.bmp.width);
        EXPECT_EQ(h, r.bmp.height);
        EXPECT_EQ(bits, r.bmp.bpp);
    }
}

// Bytes of no known format are read as a BMP header only when they make one the BMP reader
// takes; otherwise there is no size.
TEST(FormatInfo, BytesThatAreNoBmpHaveNoSize)
{
    kt::TempDir dir;
    const std::string pdf_like = dir.file("doc.xyz"), text = dir.file("notes.dat");
    // This text is 64 bytes and the next file 200, both longer than the 54 bytes of a plain BMP
    // header, so they aren't merely too short to be one.
    ASSERT_TRUE(kt::write_file(pdf_like, "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"));
    ASSERT_TRUE(kt::write_file(text, std::string(200, 'a')));
    for (const std::string &path : {pdf_like, text}) {
        SCOPED_TRACE(path);
        int w = -1, h = -1, bits = -1;
        EXPECT_LT(bmp_info(path.c_str(), &w, &h, &bits, nullptr), 0);
        EXPECT_EQ(w, -1);
        Record r;
        EXPECT_LT(bmp_read(&r.bmp, path.c_str(), nullptr), 0);
    }
}

// A PNG's depth as read: transparent palette and grey files become 24-bit (put over white).
TEST(FormatInfo, PngDepthFollowsTransparency)
{
    kt::TempDir dir;
    struct Case {
        const char *name;
        std::vector<std::string> args;
    } cases[] = {
        {"grey.png", {"-colorspace", "Gray", "-define", "png:color-type=0"}},
        {"grey-trns.png", {"-colorspace", "Gray", "-transparent", "black", "-define", "png:color-type=0"}},
        {"palette.png", {"-define", "png:color-type=3"}},
        {"palette-trns.png", {"-transparent", "black", "-define", "png:color-type=3"}},
        {"rgba.png", {"-transparent", "black", "-define", "png:color-type=6"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The black ground with a white rectangle gives the later option -transparent black real
        // pixels to act on.
        std::vector<std::string> args = {"-size", "12x8", "xc:black", "-fill", "white", "-draw", "rectangle 2,2 5,5"};
        // convert works through its arguments in order, so the options of the case must come after
        // the picture is drawn and before the output name.
        args.insert(args.end(), c.args.begin(), c.args.end());
        // The prefix chooses the kind of PNG written whatever the file name says; PNG8 asks for a
        // palette file, here for the transparent palette case.
        args.push_back(std::string(std::strstr(c.name, "palette-trns") ? "PNG8:" : "PNG:") + dir.file(c.name));
        ASSERT_TRUE(kt::run_program([&] {
                        std::vector<std::string> a = {"/usr/bin/convert"};
                        a.insert(a.end(), args.begin(), args.end());
                        return a;
                    }())
                        .status == 0);
        Record r;
        ASSERT_EQ(bmp_read(&r.bmp, dir.file(c.name).c_str(), nullptr), 0);
        int w = 0, h = 0, bits = 0;
        ASSERT_EQ(bmp_info(dir.file(c.name).c_str(), &w, &h, &bits, nullptr), 0);
        // Compares with the depth the decoder gave, not with a fixed number, so a change in how
        // transparency is handled must be made in both readings.
        EXPECT_EQ(bits, r.bmp.bpp);
        EXPECT_EQ(w, 12);
    }
}

} // namespace

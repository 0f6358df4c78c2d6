// Photos a phone stored sideways, with an EXIF orientation and no turn of their own, are read
// upright by every program: the record's turn, the export, and kadrex's first save.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "bmp/bmp.h"
#include "decode/bmp_read.h"
#include "bmp/bmp_rows.h"
#include "exif/exif.h"
#include "picinfo/edit_comment.h"
#include "picinfo/picinfo.h"
#include "picinfo/picinfo_fitted.h"
#include "picinfo/picinfo_read.h"
#include "support/testutil.h"

namespace {

// A 64 x 48 phone-style photo: red in the top-left quarter, blue elsewhere, with the EXIF
// orientation (0: none) and the comment (empty: none) given.
std::string phone_photo(const kt::TempDir &dir, const std::string &name, int orientation, const std::string &comment = {})
{
    const std::string path = dir.file(name);
    auto r = kt::run_program({"/usr/bin/convert", "-size", "64x48", "xc:blue", "-fill", "red", "-draw",
                              "rectangle 0,0 31,23", "-quality", "95", path});
    EXPECT_EQ(r.status, 0) << r.err;
    if (orientation > 0) {
        r = kt::run_program({"/usr/bin/exiftool", "-q", "-overwrite_original", "-Orientation#=" + std::to_string(orientation), path});
        EXPECT_EQ(r.status, 0) << r.err;
    }
    if (!comment.empty()) {
        const std::string tmp = path + ".c";
        r = kt::run_program({"/bin/sh", "-c", "wrjpgcom -replace -comment \"$1\" \"$2\" > \"$3\" && mv \"$3\" \"$2\"", "sh",
                             comment, path, tmp});
        EXPECT_EQ(r.status, 0) << r.err;
    }
    return path;
}

PICINFO read_record(const std::string &path)
{
    PICINFO pic{};
    pic.path = path;
    pic.name = "x.jpg";
    BMPIMAGE bmp;
    std::memset(&bmp, 0, sizeof bmp);
    bmp_init(&bmp);
    EXPECT_EQ(picinfo_read(&pic, &bmp, PICINFO_READ_INFO, nullptr), 0);
    bmp_free(&bmp);
    return pic;
}

// Which corner of a picture is red: "tl", "tr", "bl" or "br".
std::string red_corner(const BMPIMAGE &b)
{
    const int xs[2] = {b.width / 8, b.width - 1 - b.width / 8};
    const int ys[2] = {b.height / 8, b.height - 1 - b.height / 8};
    std::string found;
    for (int yi = 0; yi < 2; ++yi)
        for (int xi = 0; xi < 2; ++xi) {
            const unsigned char *p = bmp_row(&b, ys[yi]) + xs[xi] * 3;
            const int red = bmp_is_bgr(&b) ? p[2] : p[0];
            if (red > 160) {
                found.push_back(yi ? 'b' : 't');
                found.push_back(xi ? 'r' : 'l');
            }
        }
    return found;
}

} // namespace

TEST(ExifOrientation, TurnsOfTheEightOrientations)
{
    const struct {
        int orientation, turn;
    } cases[] = {{1, 0}, {2, 0}, {3, 180}, {4, 180}, {5, 270}, {6, 270}, {7, 90}, {8, 90}};
    kt::TempDir dir;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.orientation);
        EXPECT_EQ(exif_orientation_turn(c.orientation), c.turn);
        char name[32];
        std::snprintf(name, sizeof name, "o%d.jpg", c.orientation);
        const PICINFO pic = read_record(phone_photo(dir, name, c.orientation));
        EXPECT_EQ(pic.rotation, c.turn);
        EXPECT_EQ(pic.exif_turn, c.turn);
    }
    EXPECT_EQ(exif_orientation_turn(0), 0);
    EXPECT_EQ(exif_orientation_turn(9), 0);
    EXPECT_EQ(exif_orientation_turn(-1), 0);
    // No EXIF block at all.
    EXPECT_EQ(read_record(phone_photo(dir, "none.jpg", 0)).rotation, 0);
}

TEST(ExifOrientation, AStoredTurnAlwaysWins)
{
    kt::TempDir dir;
    const PICINFO zero = read_record(phone_photo(dir, "zero.jpg", 6, "Rotate: 0\n"));
    EXPECT_EQ(zero.rotation, 0);
    EXPECT_EQ(zero.exif_turn, 270);
    EXPECT_EQ(read_record(phone_photo(dir, "ninety.jpg", 6, "Rotate: 90\nA caption\n")).rotation, 90);
    // Other edits stored, but no turn: the orientation's.
    EXPECT_EQ(read_record(phone_photo(dir, "gamma.jpg", 6, "Gamma: 1.2\n")).rotation, 270);
    // A side file's turn counts as stored.
    const std::string side = phone_photo(dir, "side.jpg", 8);
    ASSERT_TRUE(kt::write_file(dir.file("side.txt"), "Rotate: 180\n"));
    EXPECT_EQ(read_record(side).rotation, 180);
}

TEST(ExifOrientation, TheTurnIsWrittenEvenWhenZero)
{
    kt::TempDir dir;
    PICINFO pic = read_record(phone_photo(dir, "p.jpg", 6));
    char text[2048];
    ASSERT_GT(picinfo_comment_text(&pic, text, sizeof text), 0);
    EXPECT_NE(std::strstr(text, "Rotate: 270\n"), nullptr) << text;
    // Turned back by hand: "Rotate: 0" is kept, or the next reading would turn it again.
    pic.rotation = 0;
    ASSERT_GT(picinfo_comment_text(&pic, text, sizeof text), 0);
    EXPECT_NE(std::strstr(text, "Rotate: 0\n"), nullptr) << text;
    // A picture without orientation writes no turn of 0.
    PICINFO plain = read_record(phone_photo(dir, "plain.jpg", 1));
    ASSERT_GE(picinfo_comment_text(&plain, text, sizeof text), 0);
    EXPECT_EQ(std::strstr(text, "Rotate:"), nullptr) << text;
}

TEST(ExifOrientation, ShownUprightByTheFittedReadingAndTheExport)
{
    const struct {
        int orientation;
        const char *corner;
        int w, h;
    } cases[] = {{3, "br", 64, 48}, {6, "tr", 48, 64}, {8, "bl", 48, 64}};
    kt::TempDir dir;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.orientation);
        char name[32], png_name[32];
        std::snprintf(name, sizeof name, "phone%d.jpg", c.orientation);
        std::snprintf(png_name, sizeof png_name, "out/phone%d.png", c.orientation);
        const std::string path = phone_photo(dir, name, c.orientation);
        // The show's reading, fitted into a box as large as the picture.
        PICINFO pic{};
        pic.path = path;
        BMPIMAGE fitted;
        std::memset(&fitted, 0, sizeof fitted);
        bmp_init(&fitted);
        int skipped = 0;
        ASSERT_EQ(picinfo_read_fitted(&pic, &fitted, 64, 64, 0, 0, &skipped, nullptr), 0);
        EXPECT_EQ(fitted.width, c.w);
        EXPECT_EQ(fitted.height, c.h);
        EXPECT_EQ(red_corner(fitted), c.corner);
        bmp_free(&fitted);
        // The export.
        const auto r = kt::run_kadrex_export({"--png", "-o", dir.file("out"), path});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        BMPIMAGE out;
        std::memset(&out, 0, sizeof out);
        bmp_init(&out);
        const std::string png = dir.file(png_name);
        ASSERT_EQ(bmp_read(&out, png.c_str(), nullptr), 0);
        EXPECT_EQ(out.width, c.w);
        EXPECT_EQ(red_corner(out), c.corner);
        bmp_free(&out);
    }
    // A stored "Rotate: 0" stays as stored.
    const auto r = kt::run_kadrex_export({"--png", "-o", dir.file("zero"), phone_photo(dir, "zero.jpg", 6, "Rotate: 0\n")});
    ASSERT_EQ(r.status, 0) << r.out;
    BMPIMAGE out;
    std::memset(&out, 0, sizeof out);
    bmp_init(&out);
    ASSERT_EQ(bmp_read(&out, dir.file("zero/zero.png").c_str(), nullptr), 0);
    EXPECT_EQ(red_corner(out), "tl");
    bmp_free(&out);
}

TEST(ExifOrientation, KadrexFirstSaveStoresTheTurn)
{
    kt::TempDir dir;
    const std::string path = phone_photo(dir, "phone.jpg", 6);
    // Without a display each picture goes to the caption prompt and is stored as it reads.
    kt::ProcOptions opts;
    opts.env = {"DISPLAY"};
    const auto r = kt::run_kadrex({path}, opts);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const auto c = kt::run_program({"/usr/bin/rdjpgcom", path});
    EXPECT_NE(c.out.find("Rotate: 270"), std::string::npos) << c.out;
    EXPECT_EQ(read_record(path).rotation, 270);
}

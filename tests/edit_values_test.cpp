// The stored edits' meanings that every program shares: the crop moved to a picture decoded
// smaller, and what the keyword table gives the preview, the album and the slideshow.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "picinfo/edit_comment.h"
#include "picinfo/edit_keywords.h"
#include "picinfo/edit_values.h"
#include "picinfo/picinfo_fitted.h"
#include "support/testutil.h"

namespace {

// Starts each test from the defaults, so a test only has to set the fields it is about. The
// defaults make the crop the whole w x h picture, with gamma and contrast 1, no turn and quality
// 90.
PICINFO record(int w, int h)
{
    PICINFO p{};
    p.name = "a.jpg";
    picinfo_set_defaults(&p, w, h);
    return p;
}

// libjpeg's size at a scale of eighths: every side rounded up.
int eighths_of(int side, int eighths) { return (side * eighths + 7) / 8; }

} // namespace

// Each row stores a crop in a full-size record, scales it, and compares the result with fixed
// numbers, or only with the general rules where rounding would make exact values tedious.
TEST(EditValues, CropScaledToAReducedPictureStaysInsideAndAtLeastOnePixel)
{
    struct Case {
        const char *what;
        int w, h;             // the stored picture
        int rw, rh;           // the reduced picture
        int x, y, cw, ch, cropped; // the stored crop
        int ex, ey, ew, eh, ecropped; // the scaled crop; ew -1: only the rules are checked
    };
    // The expected values follow from rounding each edge on its own. At 1/8, a left edge of 1500
    // is 187.5 and becomes 188; the right edge is cut at 1600 and becomes 200, so the width is 12.
    // When both edges round to the same place the crop keeps one pixel, moved inwards if need be:
    // row 1199 gives 150 and 150, so it ends up as row 149 of 150.
    const Case cases[] = {
        {"an ordinary crop at 1/8", 1600, 1200, 200, 150, 320, 240, 800, 600, 1, 40, 30, 100, 75, 1},
        {"a crop one pixel wide", 1600, 1200, 200, 150, 801, 0, 1, 1200, 1, 100, 0, 1, 150, 1},
        {"a crop one pixel high at the bottom", 1600, 1200, 200, 150, 0, 1199, 1600, 1, 1, 0, 149, 200, 1, 1},
        {"the last pixel of an odd size at 1/8", 1001, 999, eighths_of(1001, 1), eighths_of(999, 1), 1000, 998, 1, 1,
         1, 125, 124, 1, 1, 1},
        {"the first pixel of an odd size at 1/8", 1001, 999, 126, 125, 0, 0, 1, 1, 1, 0, 0, 1, 1, 1},
        {"no crop at an odd size", 1001, 999, 126, 125, 0, 0, 1001, 999, 0, 0, 0, 126, 125, 0},
        {"a crop reaching past the right and bottom edges", 1600, 1200, 200, 150, 1500, 1100, 500, 500, 1, 188, 138,
         12, 12, 1},
        {"a crop starting left of and above the picture", 1600, 1200, 200, 150, -50, -50, 100, 100, 1, 0, 0, 6, 6, 1},
        {"a crop of no width is no crop", 1600, 1200, 200, 150, 10, 10, 0, 100, 1, 0, 0, 200, 150, 0},
        {"a crop wholly outside is no crop", 1600, 1200, 200, 150, 2000, 10, 100, 100, 1, 0, 0, 200, 150, 0},
        {"numbers at the 32-bit limits", 1600, 1200, 200, 150, INT_MAX, INT_MIN, INT_MAX, INT_MAX, 1, 0, 0, 200, 150,
         0},
        {"a tiny picture at 1/8", 7, 5, 1, 1, 3, 2, 1, 1, 1, 0, 0, 1, 1, 1},
        {"a thin crop of a tiny picture at 1/4", 9, 3, eighths_of(9, 2), eighths_of(3, 2), 8, 0, 1, 3, 1, -1, 0, -1, 0,
         1},
        {"odd sizes at 1/2", 1001, 999, eighths_of(1001, 4), eighths_of(999, 4), 1, 1, 999, 997, 1, -1, 0, -1, 0, 1},
        {"odd sizes at 3/8", 1001, 999, eighths_of(1001, 3), eighths_of(999, 3), 999, 3, 2, 995, 1, -1, 0, -1, 0, 1},
        {"a crop at the left edge of a wide picture at 1/8", 4001, 3, 501, 1, 0, 0, 3, 3, 1, 0, 0, 1, 1, 1},
        {"the same size: unchanged", 640, 480, 640, 480, 10, 20, 30, 40, 1, 10, 20, 30, 40, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        PICINFO p = record(c.w, c.h);
        p.crop_x = c.x;
        p.crop_y = c.y;
        p.crop_width = c.cw;
        p.crop_height = c.ch;
        p.cropped = c.cropped;
        // The scale comes from the record's own width and height against the new size, so both the
        // stored size and the crop have to be in place before this call, which then overwrites
        // them.
        picinfo_scale_crop(&p, c.rw, c.rh);
        EXPECT_EQ(p.width, c.rw);
        EXPECT_EQ(p.height, c.rh);
        EXPECT_EQ(p.cropped, c.ecropped);
        // Inside the reduced picture and at least 1 x 1.
        EXPECT_GE(p.crop_x, 0);
        EXPECT_GE(p.crop_y, 0);
        EXPECT_GE(p.crop_width, 1);
        EXPECT_GE(p.crop_height, 1);
        // Added in 64 bits, so a wrong result near the int limit fails the check instead of
        // overflowing in the sum.
        EXPECT_LE(int64_t{p.crop_x} + p.crop_width, c.rw);
        EXPECT_LE(int64_t{p.crop_y} + p.crop_height, c.rh);
        if (c.ew >= 0) {
            EXPECT_EQ(p.crop_x, c.ex);
            EXPECT_EQ(p.crop_y, c.ey);
            EXPECT_EQ(p.crop_width, c.ew);
            EXPECT_EQ(p.crop_height, c.eh);
        }
    }
}

// Changes one field per table row, reached through the row's member pointer, and checks that the
// row's use predicts which comparisons notice it. A keyword added to the table is therefore
// covered without a change here.
TEST(EditValues, EveryPictureEditOfTheTableCountsForThePreviewAndTheAlbum)
{
    const PICINFO base = record(1600, 1200);
    const std::string base_key = picinfo_edits_key(base);
    // The parts are the cropped mark, crop x, y, width and height, then after the bar gamma,
    // contrast, rotation and quality.
    EXPECT_EQ(base_key, "0 0 0 1600 1200|1 1 0 90");
    for (const EditKeyword &k : EDIT_KEYWORDS) {
        SCOPED_TRACE(k.keyword);
        // A fresh copy for each row, so a difference can only come from this row's keyword.
        PICINFO changed = base;
        switch (k.form) {
        case EditForm::number: changed.*k.number += 0.5; break;
        case EditForm::crop: changed.crop_x += 1; break;
        case EditForm::text:
        case EditForm::clock: std::strcpy(changed.*k.text, "x"); break;
        case EditForm::yes: changed.*k.flag = 1; break;
        case EditForm::filetime: changed.filetime_low += 1; break;
        case EditForm::end: continue;
        }
        EXPECT_EQ(picinfo_same_picture_edits(base, changed), k.use != EditUse::pixels);
        // The key covers more than the preview comparison: an edit used for copies, such as the
        // quality, changes the key although the preview's pixels stay the same.
        const bool in_key = k.use == EditUse::pixels || k.use == EditUse::copies;
        EXPECT_EQ(picinfo_edits_key(changed) != base_key, in_key);
    }
    // Neither the caption nor the `cropped` mark changes the preview's pixels.
    PICINFO captioned = base;
    std::strcpy(captioned.caption, "Our garden\n");
    // The mark is part of the key, yet the preview comparison passes over it, since the crop
    // rectangle here is still the whole picture.
    captioned.cropped = 1;
    EXPECT_TRUE(picinfo_same_picture_edits(base, captioned));
}

TEST(EditValues, EditsShownInTheOrderTheyAreApplied)
{
    PICINFO p = record(1600, 1200);
    EXPECT_EQ(picinfo_edits_shown(p), "");
    p.cropped = 1;
    p.crop_x = 10;
    p.crop_y = 20;
    p.crop_width = 800;
    p.crop_height = 600;
    // Shown below as "turn 90": the turn is listed as the whole quarter turn that is applied, not
    // as the stored number.
    p.rotation = 90.7;
    p.gamma = 1.2;
    p.contrast = 0.9;
    p.quality = 50;                       // not a change of the picture
    std::strcpy(p.date_text, "7-09-2011"); // nor this
    EXPECT_EQ(picinfo_edits_shown(p), "crop 800x600+10+20, gamma 1.2, contrast 0.9, turn 90");
    p.gamma = 1.00005; // written, but not applied
    p.cropped = 0;
    EXPECT_EQ(picinfo_edits_shown(p), "contrast 0.9, turn 90");
    // The key keeps what the text above leaves out: the unapplied gamma, the exact 90.7 and the
    // rectangle of a crop that is switched off. Its 17 significant digits tell any two different
    // doubles apart.
    EXPECT_EQ(picinfo_edits_key(p), "0 10 20 800 600|1.0000500000000001 0.90000000000000002 90.700000000000003 50");
}

TEST(EditValues, KeywordTableIsWhole)
{
    // The written order is the order of the comment's lines and of the applied edits.
    const char *const written[] = {"Date:", "Time:",    "Crop:", "Gamma:",    "Contrast:",
                                   "Rotate:", "Quality:", "Skip:", "CC:",     "FileTime:"};
    for (size_t i = 0; i < std::size(written); ++i) EXPECT_STREQ(EDIT_KEYWORDS_WRITTEN[i]->written, written[i]);
    // The end row must follow directly after the last keyword, so an extra entry in the table
    // fails here.
    EXPECT_EQ(EDIT_KEYWORDS_WRITTEN[std::size(written)]->form, EditForm::end);
    // These numbers do not follow the written order: Rotate is at index 5 in the list above but
    // has the number 4.
    EXPECT_EQ(PICINFO_KEYWORD_ROTATE, 4);
    EXPECT_EQ(PICINFO_KEYWORD_FILETIME, 8);
    EXPECT_EQ(PICINFO_KEYWORD_END, 9);
    // What the table's compile-time check holds, where a sanitizer build leaves that check out.
    EXPECT_TRUE(picinfo_detail::table_is_whole());
}

TEST(EditValues, ClearingThePictureEditsLeavesTheOthers)
{
    PICINFO p = record(1600, 1200);
    p.cropped = 1;
    p.crop_x = 10;
    p.crop_width = 100;
    p.gamma = 1.5;
    p.contrast = 0.5;
    p.rotation = 270;
    p.quality = 50;
    p.skip = 1;
    std::strcpy(p.cc, "kept");
    std::strcpy(p.caption, "kept\n");
    picinfo_clear_picture_edits(&p);
    EXPECT_TRUE(picinfo_same_picture_edits(p, record(1600, 1200)));
    EXPECT_EQ(p.cropped, 0);
    // A cleared crop is the full picture width, not 0.
    EXPECT_EQ(p.crop_width, 1600);
    EXPECT_EQ(p.quality, 50);
    EXPECT_EQ(p.skip, 1);
    EXPECT_STREQ(p.cc, "kept");
    EXPECT_STREQ(p.caption, "kept\n");
}

TEST(EditValues, AThinCropAtTheEdgeSurvivesTheReducedDecoding)
{
    // 801 x 601 is decoded at 1/8 as 101 x 76 for a box this small: the crop must still be
    // the one-pixel column or row at the edge, not the whole picture.
    struct Case {
        // The order is width, height, x, y, so the first crop is the column at x = 800, the last
        // of 801.
        const char *comment;
        int w, h; // the fitted picture
    } cases[] = {
        {"Crop: 1 601 800 0\n", 1, 40},
        {"Crop: 801 1 0 600\n", 40, 1},
        {"Crop: 400 300 200 150\n", 40, 30},
    };
    kt::TempDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.comment);
        kt::JpegDesc d;
        d.width = 801;
        d.height = 601;
        // 0xFE is the JPEG comment marker, so the crop reaches the reader through the file, as a
        // stored edit does.
        d.markers = {{0xFE, c.comment}};
        const std::string path = dir.file("thin.jpg");
        ASSERT_TRUE(kt::make_jpeg(path, d));
        // Only the path is given; the size and the crop have to come from the file.
        PICINFO pic{};
        pic.path = path;
        BMPIMAGE fitted;
        std::memset(&fitted, 0, sizeof fitted);
        bmp_init(&fitted);
        int skipped = 0;
        ASSERT_EQ(picinfo_read_fitted(&pic, &fitted, 40, 40, 0, 0, &skipped, nullptr), 0);
        // Asked after the reading, because the record has no size before it. The 1 means one
        // eighth, which confirms that the reduced decoding was really used.
        EXPECT_EQ(picinfo_fitted_eighths(&pic, 40, 40, 0), 1);
        EXPECT_EQ(fitted.width, c.w);
        EXPECT_EQ(fitted.height, c.h);
        bmp_free(&fitted);
    }
}

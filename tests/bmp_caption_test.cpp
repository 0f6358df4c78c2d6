/*
 * Draws captions into generated pictures and checks the result pixel by pixel against a copy taken
 * before drawing. The tests call small helpers that fix the font name and the bottom-centre place,
 * so that text, size and picture are what varies. The box that measuring or drawing reports
 * decides which pixels may change. Font lookup is state shared by the whole process: a test that
 * changes the fontconfig setup must call bmp_caption_release() after the change and again after
 * undoing it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "bmp/bmp_caption.h"
#include "support/bmp_pictures.h"
#include "picinfo/edit_comment.h"
#include "picinfo/picinfo_bmp.h"
#include "support/fixtures.h"
#include "support/testutil.h"

namespace {

using kt::Pic;

// Hands back the status unchecked, since some tests expect a failure; the box may be left out.
int draw(BMPIMAGE *b, const char *text, double size, BMPCAPTIONBOX *box = nullptr)
{
    return bmp_caption_draw(b, text, size, "helvetica", BMP_CAPTION_BOTTOM_CENTRE, box);
}

// Uses EXPECT because ASSERT macros cannot stand in a function that returns a value.
BMPCAPTIONBOX measure(const BMPIMAGE *b, const char *text, double size)
{
    BMPCAPTIONBOX box{};
    EXPECT_EQ(bmp_caption_measure(b, text, size, "helvetica", BMP_CAPTION_BOTTOM_CENTRE, &box), BMP_CAPTION_OK);
    return box;
}

// The far edges are exclusive: x = 10 with width 5 covers columns 10 to 14, and an empty box holds
// no pixel.
bool inside(const BMPCAPTIONBOX &box, int x, int y)
{
    return x >= box.x && x < box.x + box.width && y >= box.y && y < box.y + box.height;
}

// The far edge may equal the picture's size, being one past the last pixel; an empty box at 0,0
// passes too.
void expect_box_in_picture(const BMPCAPTIONBOX &box, const BMPIMAGE *b)
{
    EXPECT_GE(box.x, 0);
    EXPECT_GE(box.y, 0);
    EXPECT_LE(box.x + box.width, b->width);
    EXPECT_LE(box.y + box.height, b->height);
}

// Every pixel outside the caption's band keeps its colour; inside it, the band darkens and
// the glyphs lighten, in both layouts and for pictures that start as 8-bit.
TEST(Caption, PixelsChangeOnlyInsideTheCaptionArea)
{
    std::mt19937 rng(5);
    // The last text is not valid UTF-8: its 0xe9 byte is followed by a space, not by a
    // continuation byte.
    const char *texts[] = {"Our garden in July", "Tom & Jerry\nat the beach", "jagged Qy, pq [|] {}",
                           "\xc3\x85ngstr\xc3\xb6m caf\xc3\xa9", "Latin-1 caf\xe9 na\xefve"};
    for (const kt::Kind kind : kt::kKinds)
        for (const char *text : texts) {
            SCOPED_TRACE(testing::Message() << kind.bpp << "-bit, layout " << kind.type << ": " << text);
            Pic pic, before;
            kt::random_picture(pic.get(), kind, 300, 200, rng);
            before->type = kind.type;
            ASSERT_EQ(bmp_copy(before.get(), pic.get()), 1);
            // Measured before drawing, while the picture still has its first depth, so the plan
            // must hold for the conversion to 24 bits too.
            const BMPCAPTIONBOX planned = measure(pic.get(), text, 18);
            BMPCAPTIONBOX box{};
            ASSERT_EQ(draw(pic.get(), text, 18, &box), BMP_CAPTION_OK);
            // Compares the structs whole, which is why both start zero-filled.
            EXPECT_EQ(std::memcmp(&box, &planned, sizeof box), 0);
            ASSERT_GT(box.width, 0);
            ASSERT_GT(box.height, 0);
            expect_box_in_picture(box, pic.get());
            EXPECT_EQ(pic->bpp, 24);
            EXPECT_EQ(pic->type, kind.type);

            const kt::Bytes a = kt::colours(before.get()), b = kt::colours(pic.get());
            int changed = 0, white = 0;
            for (int y = 0; y < 200; ++y)
                for (int x = 0; x < 300; ++x) {
                    // Three bytes a pixel, rows from the top: pixel (2,1) starts at (300 + 2) * 3
                    // = 906.
                    const size_t i = (size_t(y) * 300 + static_cast<size_t>(x)) * 3;
                    const bool same = std::memcmp(&a[i], &b[i], 3) == 0;
                    if (!inside(box, x, y)) {
                        // ASSERT ends the test at the first stray pixel instead of reporting
                        // thousands.
                        ASSERT_TRUE(same) << x << "," << y;
                        continue;
                    }
                    changed += !same;
                    white += b[i] == 255 && b[i + 1] == 255 && b[i + 2] == 255;
                }
            // Half is enough, since a pixel that already has the colour it is given does not count
            // as changed.
            EXPECT_GT(changed, box.width * box.height / 2); // the band
            EXPECT_GT(white, 20);                           // the glyphs' cores
        }
}

TEST(Caption, LongerCaptionsTakeMoreLinesAllInsideThePicture)
{
    Pic pic;
    std::mt19937 rng(1);
    kt::random_picture(pic.get(), {24, BMP_TYPE_WINDIB}, 200, 400, rng);
    const std::string words = "one two three four five six seven eight nine ten eleven twelve ";
    // Starting from zero makes the first round demand at least one line as well.
    int last_lines = 0, last_height = 0;
    for (int n = 1; n <= 6; ++n) {
        std::string text;
        for (int i = 0; i < n; ++i) text += words;
        const BMPCAPTIONBOX box = measure(pic.get(), text.c_str(), 12);
        SCOPED_TRACE(n);
        EXPECT_GT(box.lines, last_lines);
        EXPECT_GT(box.height, last_height);
        expect_box_in_picture(box, pic.get());
        last_lines = box.lines, last_height = box.height;
    }
    // Line feeds start lines; more lines than the height holds are left out.
    EXPECT_EQ(measure(pic.get(), "a\nb\nc\n", 12).lines, 3);
    // 200 lines in a height of 400 would leave 2 pixels each, so at size 12 some must be left out.
    std::string many;
    for (int i = 0; i < 200; ++i) many += "line\n";
    const BMPCAPTIONBOX box = measure(pic.get(), many.c_str(), 12);
    EXPECT_LT(box.lines, 200);
    EXPECT_GT(box.lines, 5);
    expect_box_in_picture(box, pic.get());
    Pic copy;
    ASSERT_EQ(bmp_copy(copy.get(), pic.get()), 1);
    ASSERT_EQ(draw(copy.get(), many.c_str(), 12), BMP_CAPTION_OK);
}

// Pictures narrower than a word, or smaller than a letter, and sizes far beyond the picture:
// the caption stays inside (the sanitizer build checks every write).
TEST(Caption, TinyPicturesAndHugeSizes)
{
    // 1e12 is beyond the range of an int, and 0.51 lies just above the 0.5 at which NothingToDraw
    // expects no caption.
    const struct {
        int w, h;
        double size;
        const char *text;
    } cases[] = {
        {5, 200, 12, "Supercalifragilistic expialidocious"},
        {1, 1, 12, "W"},
        {3, 3, 40, "Wide words here\nand more"},
        {40, 8, 200, "MMMMMMMMMMMMMMMMMMMM"},
        {64, 48, 1e12, "huge"},
        {64, 48, 0.51, "small"},
        {7, 300, 20, "\t\t  \r\x01 x"},
    };
    std::mt19937 rng(9);
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " size " << c.size);
        for (const kt::Kind kind : kt::kKinds) {
            Pic pic;
            kt::random_picture(pic.get(), kind, c.w, c.h, rng);
            BMPCAPTIONBOX box{};
            // A caption that barely fits, or not at all, still counts as success.
            EXPECT_EQ(draw(pic.get(), c.text, c.size, &box), BMP_CAPTION_OK);
            expect_box_in_picture(box, pic.get());
            EXPECT_EQ(pic->width, c.w);
            EXPECT_EQ(pic->height, c.h);
        }
    }
}

// Empty or blank text and sizes of 0.5 or less succeed with an empty box and skip the conversion
// to 24 bits; only a missing picture is an error.
TEST(Caption, NothingToDraw)
{
    std::mt19937 rng(2);
    // The first entry spells out std::pair so that the braced ones after it take its type.
    for (const auto &[text, size] : {std::pair{"", 12.0}, {"\n\n", 12.0}, {"   \n", 12.0}, {"text", 0.5}, {"text", -3.0}}) {
        Pic pic, before;
        kt::random_picture(pic.get(), {8, BMP_TYPE_TOPDOWN}, 30, 20, rng);
        ASSERT_EQ(bmp_copy(before.get(), pic.get()), 1);
        // Filled with ones, so a width of 0 can only come from the call.
        BMPCAPTIONBOX box{1, 1, 1, 1, 1};
        EXPECT_EQ(draw(pic.get(), text, size, &box), BMP_CAPTION_OK);
        EXPECT_EQ(box.width, 0);
        EXPECT_EQ(pic->bpp, 8); // left as it was
        EXPECT_EQ(kt::colours(pic.get()), kt::colours(before.get()));
    }
    Pic empty;
    EXPECT_EQ(draw(empty.get(), "text", 12), BMP_CAPTION_NO_PICTURE);
}

// b is a copy of a, and c holds the same colours in the other layout. Releasing between a and b
// shows that a second font lookup gives the same pixels; c then differs from b in layout alone.
TEST(Caption, SameTextSamePixelsInBothLayouts)
{
    std::mt19937 rng(4);
    Pic a, b, c(BMP_TYPE_WINDIB);
    kt::random_picture(a.get(), {24, BMP_TYPE_TOPDOWN}, 240, 160, rng);
    ASSERT_EQ(bmp_copy(b.get(), a.get()), 1);
    c->width = 240, c->height = 160, c->bpp = 24;
    kt::make24(c.get(), 240, 160, BMP_TYPE_WINDIB, kt::colours(a.get()));
    const char *text = "The same caption, twice\nwith kerning: AVA To Wa";
    ASSERT_EQ(draw(a.get(), text, 16.5), BMP_CAPTION_OK);
    bmp_caption_release(); // looked up afresh
    ASSERT_EQ(draw(b.get(), text, 16.5), BMP_CAPTION_OK);
    ASSERT_EQ(draw(c.get(), text, 16.5), BMP_CAPTION_OK);
    EXPECT_EQ(kt::colours(a.get()), kt::colours(b.get()));
    EXPECT_EQ(kt::colours(a.get()), kt::colours(c.get()));
}

// With a fontconfig setup that knows no fonts: no caption, one message, the rest of the edits.
TEST(Caption, NoFontLeavesTheCaptionOutWithOneMessage)
{
    kt::TempDir dir;
    const std::string conf = dir.file("fonts.conf");
    ASSERT_TRUE(kt::write_file(conf, "<?xml version=\"1.0\"?>\n<fontconfig></fontconfig>\n"));
    const char *old = std::getenv("FONTCONFIG_FILE");
    // Copied because setenv may invalidate the string getenv returned; afterwards the old pointer
    // only tells whether the variable was set.
    const std::string saved = old ? old : "";
    setenv("FONTCONFIG_FILE", conf.c_str(), 1);
    // Drops any font found earlier, so the next draw has to look under the new setup.
    bmp_caption_release();

    std::mt19937 rng(6);
    Pic pic, before;
    kt::random_picture(pic.get(), {24, BMP_TYPE_TOPDOWN}, 64, 48, rng);
    ASSERT_EQ(bmp_copy(before.get(), pic.get()), 1);
    EXPECT_EQ(draw(pic.get(), "caption", 12), BMP_CAPTION_NO_FONT);
    EXPECT_EQ(kt::colours(pic.get()), kt::colours(before.get()));

    PICINFO rec{};
    rec.name = "a.jpg";
    picinfo_set_defaults(&rec, 64, 48);
    rec.rotation = 90;
    std::snprintf(rec.caption, sizeof rec.caption, "A caption\n");
    kt::MsgStream log;
    picinfo_bmp_apply_edits(&rec, pic.get(), 0, 12, log.get());
    // The rotation still happens although the caption fails: 64x48 becomes 48x64.
    EXPECT_EQ(log.text(), "Modifying a.jpg..rotate..caption..no font found for \"helvetica\", caption left out..done.\n");
    EXPECT_EQ(pic->width, 48);
    EXPECT_EQ(pic->height, 64);

    // A variable that was not set is removed, since an empty value is not the same as none.
    if (old) setenv("FONTCONFIG_FILE", saved.c_str(), 1);
    else unsetenv("FONTCONFIG_FILE");
    // Without this the failed lookup could outlast the restored setup, here and in later tests.
    bmp_caption_release();
    EXPECT_EQ(draw(pic.get(), "caption", 12), BMP_CAPTION_OK);
}

} // namespace

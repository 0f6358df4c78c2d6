/*
 * Checks how the edits stored in a PICINFO turn into pixels. The usual pattern is to copy an input
 * bitmap, run the edits on one copy through picinfo_bmp_apply_edits, make the expected picture on
 * the other with direct bitmap calls, and compare size, colours and log text. Further tests cover
 * the rules that decide whether a stored value has an effect, the size predicted without decoding,
 * and the whole path from a JPEG with a stored comment to an edited bitmap. Since edits work in
 * place, copies have to be taken before they are applied.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>

#include "bmp/bmp_caption.h"
#include "bmp/bmp_crop.h"
#include "bmp/bmp_sharpen.h"
#include "decode/bmp_read.h"
#include "bmp/bmp_rotate.h"
#include "bmp/bmp_tone.h"
#include "support/bmp_pictures.h"
#include "picinfo/edit_comment.h"
#include "picinfo/edit_values.h"
#include "picinfo/picinfo_bmp.h"
#include "picinfo/picinfo_read.h"
#include "picinfo/picinfo_write.h"
#include "support/fixtures.h"
#include "support/testutil.h"

namespace {

using kt::Pic;

// A record for a picture named a.jpg of the given size, with no edits.
PICINFO plain_record(int width, int height, const char *name = "a.jpg")
{
    // Cases change only the fields they care about. The first edge case relies on the default crop
    // rectangle covering the whole picture, as it sets nothing but cropped.
    PICINFO p{};
    p.name = name;
    picinfo_set_defaults(&p, width, height);
    return p;
}

// Edits bmp in place and returns the progress line. Sharpening and the caption size are arguments
// because they belong to the call and not to the record.
std::string apply(const PICINFO &pic, BMPIMAGE *bmp, int sharpen = 0, double caption = 0)
{
    kt::MsgStream log;
    picinfo_bmp_apply_edits(&pic, bmp, sharpen, caption, log.get());
    return log.text();
}

// The edge cases, each with the log it prints and the bitmap calls that give the same picture.
struct EdgeCase {
    const char *what;
    kt::Kind kind;
    // Runs on a plain record of the input's size, so fields it leaves alone mean no edit.
    std::function<void(PICINFO *)> edit;
    const char *log;
    std::function<void(BMPIMAGE *)> reference; // on a copy of the input
};

TEST(ApplyEdits, EdgeCases)
{
    constexpr int W = 13, H = 7;
    // The log names a step when its stored value asks for it, which is not the same as the step
    // changing pixels: an oversized crop and a rotation of 0.5 are printed but alter nothing.
    // Fractions of a degree are cut off towards zero, so 90.7 becomes 90, -90.9 becomes -90 (a
    // turn of 270), and 0.5 becomes 0.
    const EdgeCase cases[] = {
        {"a crop of the whole picture is no crop", {24, BMP_TYPE_TOPDOWN},
         [](PICINFO *p) { p->cropped = 1; }, "Modifying a.jpg..done.\n", [](BMPIMAGE *) {}},
        {"a crop larger than the picture from (0, 0) is no crop either", {24, BMP_TYPE_WINDIB},
         [](PICINFO *p) { p->cropped = 1, p->crop_width = 1000, p->crop_height = 1000; },
         "Modifying a.jpg..crop..done.\n", [](BMPIMAGE *) {}},
        {"an 8-bit picture without edits comes back as 24-bit", {8, BMP_TYPE_TOPDOWN}, [](PICINFO *) {},
         "Modifying a.jpg..done.\n", [](BMPIMAGE *b) { bmp_promote_to_24(b); }},
        {"an 8-bit bottom-up picture too", {8, BMP_TYPE_WINDIB}, [](PICINFO *) {}, "Modifying a.jpg..done.\n",
         [](BMPIMAGE *b) { bmp_promote_to_24(b); }},
        {"gamma 1.00005 is not applied", {24, BMP_TYPE_TOPDOWN}, [](PICINFO *p) { p->gamma = 1.00005; },
         "Modifying a.jpg..done.\n", [](BMPIMAGE *) {}},
        {"gamma 0.99995 is not applied", {24, BMP_TYPE_TOPDOWN}, [](PICINFO *p) { p->gamma = 0.99995; },
         "Modifying a.jpg..done.\n", [](BMPIMAGE *) {}},
        {"gamma 1.01 is applied", {24, BMP_TYPE_WINDIB}, [](PICINFO *p) { p->gamma = 1.01; },
         "Modifying a.jpg..gamma..done.\n", [](BMPIMAGE *b) { bmp_gamma_correct(b, b, 1.01); }},
        {"gamma 0 or below is not applied", {24, BMP_TYPE_TOPDOWN}, [](PICINFO *p) { p->gamma = -2; },
         "Modifying a.jpg..done.\n", [](BMPIMAGE *) {}},
        {"contrast", {8, BMP_TYPE_TOPDOWN}, [](PICINFO *p) { p->contrast = 1.5; },
         "Modifying a.jpg..contrast..done.\n",
         [](BMPIMAGE *b) { bmp_promote_to_24(b), bmp_contrast_adjust(b, b, 1.5); }},
        {"rotation 90.7 turns by 90", {24, BMP_TYPE_TOPDOWN}, [](PICINFO *p) { p->rotation = 90.7; },
         "Modifying a.jpg..rotate..done.\n", [](BMPIMAGE *b) { bmp_rotate_90(b); }},
        {"rotation -90.9 turns clockwise", {24, BMP_TYPE_WINDIB}, [](PICINFO *p) { p->rotation = -90.9; },
         "Modifying a.jpg..rotate..done.\n", [](BMPIMAGE *b) { bmp_rotate_270(b); }},
        {"rotation 0.5 is printed but turns nothing", {24, BMP_TYPE_TOPDOWN}, [](PICINFO *p) { p->rotation = 0.5; },
         "Modifying a.jpg..rotate..done.\n", [](BMPIMAGE *) {}},
        {"a cropped and turned picture", {24, BMP_TYPE_WINDIB},
         [](PICINFO *p) { p->cropped = 1, p->crop_x = 2, p->crop_y = 1, p->crop_width = 8, p->crop_height = 5,
                          p->rotation = 270; },
         "Modifying a.jpg..crop..rotate..done.\n",
         [](BMPIMAGE *b) { bmp_crop(b, 2, 1, 8, 5), bmp_rotate_270(b); }},
        {"every tone step, in order", {8, BMP_TYPE_WINDIB},
         [](PICINFO *p) { p->gamma = 0.7, p->contrast = 2.5, p->rotation = 180; },
         "Modifying a.jpg..gamma..contrast..rotate..done.\n",
         [](BMPIMAGE *b) {
             // The calls follow the order of the log. Promotion comes first because the input has
             // 8 bits per pixel and the result is expected with 24.
             bmp_promote_to_24(b), bmp_gamma_correct(b, b, 0.7), bmp_contrast_adjust(b, b, 2.5);
             bmp_rotate_right_angle(b, 180);
         }},
        {"a stored rotation that is no finite number turns nothing", {24, BMP_TYPE_TOPDOWN},
         [](PICINFO *p) { p->rotation = std::numeric_limits<double>::infinity(); },
         "Modifying a.jpg..rotate..done.\n", [](BMPIMAGE *) {}},
    };
    // A fixed seed gives the same pictures on every run, so a failure can be repeated.
    std::mt19937 rng(7);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // One picture for the logged run, one for the reference calls and one for the run without
        // a log, all starting with the same pixels.
        Pic in, expect, quiet;
        kt::random_picture(in.get(), c.kind, W, H, rng);
        expect->type = quiet->type = c.kind.type;
        ASSERT_EQ(bmp_copy(expect.get(), in.get()), 1);
        ASSERT_EQ(bmp_copy(quiet.get(), in.get()), 1);
        c.reference(expect.get());

        PICINFO pic = plain_record(W, H);
        c.edit(&pic);
        EXPECT_EQ(apply(pic, in.get()), c.log);
        // Holds for each case, including those without any edit: 8-bit input always comes back as
        // 24-bit, while the row layout stays as it was.
        EXPECT_EQ(in->bpp, 24);
        EXPECT_EQ(in->type, c.kind.type);
        ASSERT_EQ(in->width, expect->width);
        ASSERT_EQ(in->height, expect->height);
        EXPECT_EQ(kt::colours(in.get()), kt::colours(expect.get()));

        // Without a log the same picture comes out, and nothing is printed anywhere.
        testing::internal::CaptureStdout();
        // Both streams are captured, because a null log must silence the messages and not send
        // them elsewhere.
        testing::internal::CaptureStderr();
        picinfo_bmp_apply_edits(&pic, quiet.get(), 0, 0, nullptr);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(kt::colours(quiet.get()), kt::colours(expect.get()));
    }
}

// One rule for what a stored turn, gamma and contrast mean, shared with the edit window.
TEST(EditValues, TurnGammaAndContrastRules)
{
    // The value is cut to whole degrees, brought into 0 to 359 and rounded to the nearest quarter,
    // halves going up. So 44.9 becomes 44 and gives 0, 45 gives 90, -45 is 315 and gives 0, and
    // -46 is 314 and gives 270. Whole degrees must fit 32 bits: 2147483647.5 is cut to 2147483647,
    // which leaves 127 and gives 90, whereas 2147483648 is out of range and gives 0. Values that
    // are not finite give 0 as well.
    const struct {
        double stored;
        int degrees;
    } turns[] = {{0, 0},      {90.7, 90},   {-90.9, 270}, {-90, 270},  {450, 90},    {45, 90},
                 {44.9, 0},   {-45, 0},     {-46, 270},   {134, 90},   {135, 180},   {315, 0},
                 {314.9, 270}, {359.99, 0}, {-720, 0},    {-1e300, 0}, {1e300, 0},   {2147483647.5, 90},
                 {2147483648.0, 0}, {-2147483648.5, 270}, {-2147483649.0, 0}, {std::nan(""), 0},
                 {-INFINITY, 0}, {INFINITY, 0}};
    for (const auto &c : turns) EXPECT_EQ(picinfo_turn_degrees(c.stored), c.degrees) << c.stored;

    // Gamma needs a positive value and has a small tolerance around 1: 1.00005 is ignored, 1.0002
    // is applied. Contrast has no tolerance and also accepts 0 and negative values; only exactly 1
    // and a value that is not a number leave it out.
    const struct {
        double value;
        int gamma, contrast;
    } tones[] = {{1, 0, 0},       {1.00005, 0, 1},  {0.99995, 0, 1}, {1.0002, 1, 1},        {1.01, 1, 1},
                 {0, 0, 1},       {-1, 0, 1},       {0.5, 1, 1},     {std::nan(""), 0, 0}, {INFINITY, 1, 1}};
    for (const auto &c : tones) {
        EXPECT_EQ(picinfo_gamma_applies(c.value), c.gamma) << c.value;
        EXPECT_EQ(picinfo_contrast_applies(c.value), c.contrast) << c.value;
    }
}

// A stored turn applied to a picture turns it as its nearest quarter turn of whole degrees,
// and hostile values not at all.
TEST(ApplyEdits, StoredTurnsTurnByTheirNearestQuarter)
{
    // The second column is a plain quarter turn with the same result. For example, -135 is 225,
    // halfway between 180 and 270, and goes up to 270.
    const struct {
        double stored, same_as;
    } cases[] = {{-90, 270}, {450, 90}, {45, 90}, {-1e300, 0}, {1e300, 0}, {314.9, 270}, {-46, 270}, {-135, 270}};
    std::mt19937 rng(5);
    const kt::Kind kind{24, BMP_TYPE_TOPDOWN};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stored);
        Pic in, expect;
        kt::random_picture(in.get(), kind, 13, 7, rng);
        expect->type = kind.type;
        ASSERT_EQ(bmp_copy(expect.get(), in.get()), 1);
        PICINFO pic = plain_record(13, 7), ref = plain_record(13, 7);
        pic.rotation = c.stored;
        ref.rotation = c.same_as;
        // Both pictures take the same route, so this compares only how the stored number is
        // understood; that a turn itself is right is checked against the rotate calls in the edge
        // cases.
        apply(pic, in.get());
        apply(ref, expect.get());
        ASSERT_EQ(in->width, expect->width);
        ASSERT_EQ(in->height, expect->height);
        EXPECT_EQ(kt::colours(in.get()), kt::colours(expect.get()));
        int w = 0, h = 0;
        // The predicted size must follow the same rounding: a turn of 90 or 270 makes the 13 x 7
        // picture 7 x 13, and a turn of 0 leaves it as it is.
        picinfo_edited_size(&pic, &w, &h);
        EXPECT_EQ(w, in->width);
        EXPECT_EQ(h, in->height);
    }
}

// A contrast that is not a number changes nothing, in the window as here.
TEST(ApplyEdits, ContrastThatIsNoNumberIsNotApplied)
{
    std::mt19937 rng(6);
    const kt::Kind kind{24, BMP_TYPE_WINDIB};
    Pic in, expect;
    kt::random_picture(in.get(), kind, 13, 7, rng);
    expect->type = kind.type;
    ASSERT_EQ(bmp_copy(expect.get(), in.get()), 1);
    PICINFO pic = plain_record(13, 7);
    // A NaN compares unequal to 1, so a bare test for "not 1" would let it through; it needs a
    // check of its own.
    pic.contrast = std::nan("");
    EXPECT_EQ(apply(pic, in.get()), "Modifying a.jpg..done.\n");
    EXPECT_EQ(kt::colours(in.get()), kt::colours(expect.get()));
}

// One picture with every edit, against the same steps done one by one through the bitmap calls.
TEST(ApplyEdits, EveryEditMatchesTheStepsOneByOne)
{
    std::mt19937 rng(11);
    for (const kt::Kind kind : kt::kKinds) {
        SCOPED_TRACE(testing::Message() << kind.bpp << "-bit, layout " << kind.type);
        Pic in, expect;
        kt::random_picture(in.get(), kind, 160, 90, rng);
        expect->type = kind.type;
        ASSERT_EQ(bmp_copy(expect.get(), in.get()), 1);

        PICINFO pic = plain_record(160, 90);
        // The crop leaves 120 x 80, and the turn by 90 makes it 80 x 120, the size expected at the
        // end.
        pic.cropped = 1, pic.crop_x = 10, pic.crop_y = 5, pic.crop_width = 120, pic.crop_height = 80;
        pic.gamma = 1.2, pic.contrast = 1.3, pic.rotation = 90;
        std::snprintf(pic.caption, sizeof pic.caption, "Our garden\nin July\n");
        EXPECT_EQ(apply(pic, in.get(), 1, 14),
                  "Modifying a.jpg..crop..gamma..contrast..rotate..sharpen..caption..done.\n");

        BMPIMAGE *e = expect.get();
        // From here the steps must keep the order of the log line. The crop coordinates refer to
        // the unturned picture, so cropping after the turn would cut out another area.
        bmp_crop(e, 10, 5, 120, 80);
        bmp_promote_to_24(e);
        bmp_gamma_correct(e, e, 1.2);
        bmp_contrast_adjust(e, e, 1.3);
        bmp_rotate_right_angle(e, 90);
        // Sharpening writes into a separate bitmap, so its result is copied back before the
        // caption is drawn on it.
        Pic sharp(kind.type);
        bmp_sharpen(sharp.get(), e);
        ASSERT_EQ(bmp_copy(e, sharp.get()), 1);
        // Drawn last, so the text stands upright in the turned picture and is not sharpened with
        // it.
        ASSERT_EQ(bmp_caption_draw(e, "Our garden\nin July\n", 14, "helvetica", BMP_CAPTION_BOTTOM_CENTRE, nullptr),
                  BMP_CAPTION_OK);

        ASSERT_EQ(in->width, 80);
        ASSERT_EQ(in->height, 120);
        EXPECT_EQ(kt::colours(in.get()), kt::colours(e));
    }
}

class BmpRead : public ::testing::Test {
protected:
    // Holds the pictures of one test; each test gets a fixture object of its own, so names such as
    // a.jpg can be used again.
    kt::TempDir dir;

    // A JPEG of the given size whose edit comment is written by the program's own writer.
    std::string picture(const char *name, int w, int h, const std::function<void(PICINFO *)> &edit)
    {
        kt::JpegDesc d;
        d.width = w, d.height = h;
        const std::string path = dir.file(name);
        EXPECT_TRUE(kt::make_jpeg(path, d));
        // The record carries the JPEG's real size, and path is set before the edit and the write
        // because picinfo_write gets its target from the record.
        PICINFO pic = plain_record(w, h, name);
        pic.path = path;
        edit(&pic);
        // Keeps whatever the writer prints out of the test's output; the captured text is dropped.
        testing::internal::CaptureStdout();
        EXPECT_EQ(picinfo_write(&pic), 0);
        testing::internal::GetCapturedStdout();
        return path;
    }
};

TEST_F(BmpRead, ReadsThePictureWithItsStoredEdits)
{
    const std::string a = picture("a.jpg", 64, 48, [](PICINFO *p) {
        p->cropped = 1, p->crop_x = 4, p->crop_y = 8, p->crop_width = 40, p->crop_height = 30;
        p->rotation = 270, p->gamma = 1.4;
        std::snprintf(p->caption, sizeof p->caption, "Tower\n");
    });
    // The caller chooses the layout through the bitmap it passes in, and the reader has to keep
    // it.
    for (int type : {BMP_TYPE_TOPDOWN, BMP_TYPE_WINDIB}) {
        Pic got(type), expect(type);
        kt::MsgStream log;
        ASSERT_EQ(picinfo_bmp_read(got.get(), a.c_str(), 0, 12, log.get()), 0);
        // Searched for and not compared whole, so other messages in the log don't matter.
        EXPECT_NE(log.text().find("Modifying a.jpg..crop..gamma..rotate..caption..done.\n"), std::string::npos)
            << log.text();

        // The reference starts from the same file decoded without edits. JPEG compression is
        // lossy, so the pixels could not be compared with a picture known beforehand.
        ASSERT_EQ(bmp_read(expect.get(), a.c_str(), nullptr), 0);
        BMPIMAGE *e = expect.get();
        bmp_crop(e, 4, 8, 40, 30);
        bmp_gamma_correct(e, e, 1.4);
        bmp_rotate_270(e);
        bmp_caption_draw(e, "Tower\n", 12, "helvetica", BMP_CAPTION_BOTTOM_CENTRE, nullptr);
        // The 40 x 30 crop turned by 270 is 30 wide and 40 high.
        EXPECT_EQ(got->width, 30);
        EXPECT_EQ(got->height, 40);
        EXPECT_EQ(got->type, type);
        EXPECT_EQ(kt::colours(got.get()), kt::colours(e));
    }
}

TEST_F(BmpRead, NothingCarriesOverToTheNextPicture)
{
    // The crop is square, so its width is 10 whichever way it is turned.
    const std::string a = picture("a.jpg", 64, 48, [](PICINFO *p) {
        p->cropped = 1, p->crop_width = 10, p->crop_height = 10, p->rotation = 90, p->contrast = 2;
    });
    const std::string b = picture("b.jpg", 64, 48, [](PICINFO *) {});
    Pic bmp;
    kt::MsgStream log;
    ASSERT_EQ(picinfo_bmp_read(bmp.get(), a.c_str(), 0, 0, log.get()), 0);
    EXPECT_EQ(bmp->width, 10);
    // Reads into the bitmap that still holds the edited a.jpg. The full 64 x 48 size and a log
    // line with sharpening alone show that no crop, contrast or turn was left behind.
    ASSERT_EQ(picinfo_bmp_read(bmp.get(), b.c_str(), 1, 0, log.get()), 0);
    EXPECT_EQ(bmp->width, 64);
    EXPECT_EQ(bmp->height, 48);
    EXPECT_NE(log.text().find("Modifying b.jpg..sharpen..done.\n"), std::string::npos) << log.text();
}

TEST_F(BmpRead, AnUnreadablePictureGivesMinusOne)
{
    ASSERT_TRUE(kt::write_file(dir.file("bad.jpg"), "not a picture"));
    const std::string missing = dir.file("missing.jpg");
    // Three ways to fail: a file whose content is no JPEG, a file that doesn't exist, and a name
    // of 304 characters.
    for (const std::string &path : {dir.file("bad.jpg"), missing, std::string(300, 'x') + ".jpg"}) {
        Pic bmp;
        kt::MsgStream log;
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        EXPECT_EQ(picinfo_bmp_read(bmp.get(), path.c_str(), 0, 20, log.get()), -1) << path;
        testing::internal::GetCapturedStdout();
        testing::internal::GetCapturedStderr();
        // The progress line must be absent, as editing may not begin when there is no picture.
        EXPECT_EQ(log.text().find("Modifying"), std::string::npos);
    }
}

// A size the picture is known to have once edited, without decoding it.
TEST(ApplyEdits, EditedSizeMatchesTheAppliedPicture)
{
    std::mt19937 rng(3);
    // The first case has a rectangle but cropped is 0, so the rectangle must be ignored. Others
    // reach past the picture's edge, have an empty crop, or keep just the last pixel at (49, 29).
    // The turn of 271 counts as 270, so its 10 x 20 crop ends up 20 x 10.
    const struct {
        int cropped, x, y, w, h;
        double rotation;
    } cases[] = {{0, 5, 5, 3, 3, 0},    {1, 0, 0, 50, 30, 90},  {1, 3, 4, 10, 20, 0},  {1, 3, 4, 10, 20, 271},
                 {1, 40, 20, 100, 100, 180}, {1, 0, 0, 0, 0, -90}, {1, 49, 29, 1, 1, 45}};
    for (const auto &c : cases) {
        Pic bmp;
        kt::random_picture(bmp.get(), {24, BMP_TYPE_TOPDOWN}, 50, 30, rng);
        PICINFO pic = plain_record(50, 30);
        pic.cropped = c.cropped, pic.crop_x = c.x, pic.crop_y = c.y, pic.crop_width = c.w, pic.crop_height = c.h;
        pic.rotation = c.rotation;
        int w = 0, h = 0;
        // Computed from the record alone, before the bitmap is touched. Crop fitting and turn
        // rounding must therefore agree between this function and the one that edits the pixels; a
        // change to one has to be made in the other too.
        picinfo_edited_size(&pic, &w, &h);
        picinfo_bmp_apply_edits(&pic, bmp.get(), 0, 0, nullptr);
        EXPECT_EQ(w, bmp->width) << c.x << " " << c.w << " " << c.rotation;
        EXPECT_EQ(h, bmp->height) << c.y << " " << c.h << " " << c.rotation;
    }
}

} // namespace

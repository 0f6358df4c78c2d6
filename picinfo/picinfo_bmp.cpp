/*
 * Turns the edits stored in a PICINFO record into changed pixels, working on the caller's bitmap
 * in place. A full run fills a fresh record while decoding, walks the keyword table for crop, tone
 * and turn, then optionally sharpens and draws the caption. The picture edits begin a log line
 * that the caption step ends, so the two halves belong together in that order. The edited size is
 * worked out from the record alone, without pixels.
 */
#include "picinfo/picinfo_bmp.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "bmp/bmp_caption.h"
#include "bmp/bmp_crop.h"
#include "bmp/bmp_sharpen.h"
#include "bmp/bmp_rotate.h"
#include "bmp/bmp_tone.h"
#include "console/console.h"
#include "files/filetime.h"
#include "files/wfile_path.h"
#include "picinfo/edit_keywords.h"
#include "picinfo/edit_values.h"
#include "picinfo/picinfo_read.h"

namespace {


// The log line gets no line feed until "done.", so each word is flushed to show while its step is
// still running.
void step(FILE *log, const char *word)
{
    nprintf(log, "%s", word);
    if (log) std::fflush(log);
}

} // namespace

void picinfo_edited_size(const PICINFO *pic, int *width, int *height)
{
    int w = pic->width, h = pic->height;
    if (picinfo_crop_applies(*pic, w, h)) {
        // The rectangle as bmp_crop clips it to the picture.
        const int left = std::max(pic->crop_x, 0), top = std::max(pic->crop_y, 0);
        // Edges are inclusive, and the sum is 64-bit because two large stored numbers could
        // overflow an int. In a picture 100 wide, crop_x 90 with crop_width 20 gives right =
        // min(109, 99) = 99, so w becomes 10.
        const int64_t right = std::min<int64_t>(int64_t{pic->crop_x} + pic->crop_width - 1, w - 1);
        const int64_t bottom = std::min<int64_t>(int64_t{pic->crop_y} + pic->crop_height - 1, h - 1);
        // A rectangle wholly outside the picture, such as left 120 against right 99, leaves the
        // full size standing.
        if (right >= left && bottom >= top) {
            w = static_cast<int>(right - left + 1);
            h = static_cast<int>(bottom - top + 1);
        }
    }
    const int turn = picinfo_turn_degrees(pic->rotation);
    if (turn == 90 || turn == 270) std::swap(w, h);
    *width = w;
    *height = h;
}

void picinfo_bmp_apply_edits(const PICINFO *pic, BMPIMAGE *bmp, int sharpen, double caption_size, FILE *log)
{
    picinfo_bmp_apply_picture_edits(pic, bmp, sharpen, log);
    picinfo_bmp_draw_caption(pic->caption, bmp, caption_size, log);
}

void picinfo_apply_crop(const PICINFO &pic, BMPIMAGE *bmp)
{
    bmp_crop(bmp, pic.crop_x, pic.crop_y, pic.crop_width, pic.crop_height);
}

void picinfo_apply_gamma(const PICINFO &pic, BMPIMAGE *bmp) { bmp_gamma_correct(bmp, bmp, pic.gamma); }

void picinfo_apply_contrast(const PICINFO &pic, BMPIMAGE *bmp) { bmp_contrast_adjust(bmp, bmp, pic.contrast); }

void picinfo_apply_turn(const PICINFO &pic, BMPIMAGE *bmp)
{
    bmp_rotate_right_angle(bmp, picinfo_turn_degrees(pic.rotation));
}

void picinfo_bmp_apply_steps(const PICINFO *pic, BMPIMAGE *bmp, PicinfoSteps steps, FILE *log)
{
    // The crop works on the picture's own pixels; every later step on 24-bit pixels, also when
    // none of them applies.
    for (const EditKeyword *k : EDIT_KEYWORDS_WRITTEN) {
        if (k->use != EditUse::pixels) continue;
        const bool crop = k->form == EditForm::crop;
        // The rectangle counts in pixels of the stored picture, so applying it to an already
        // cropped bitmap would cut a second time.
        if (crop && steps == PicinfoSteps::after_crop) continue;
        if (!crop && bmp->bpp < 24) bmp_promote_to_24(bmp);
        // Judged by the bitmap's present size, which an earlier crop may have reduced.
        if (!k->applies(*pic, bmp->width, bmp->height)) continue;
        step(log, k->step);
        k->apply(*pic, bmp);
    }
    // Takes effect only when the table held no pixel step besides the crop; otherwise the loop has
    // already promoted the picture.
    if (bmp->bpp < 24) bmp_promote_to_24(bmp);
}

void picinfo_bmp_apply_picture_edits(const PICINFO *pic, BMPIMAGE *bmp, int sharpen, FILE *log)
{
    nprintf(log, "Modifying %s..", pic->name.c_str());
    if (log) std::fflush(log);
    picinfo_bmp_apply_steps(pic, bmp, PicinfoSteps::all, log);
    if (sharpen) {
        step(log, "sharpen..");
        BmpRecord sharp(bmp->type);
        bmp_sharpen(sharp.get(), bmp);
        if (sharp->data) bmp_copy(bmp, sharp.get()); // no copy back when the sharpened picture couldn't be made
    }
}

void picinfo_bmp_draw_caption(const char *caption, BMPIMAGE *bmp, double caption_size, FILE *log)
{
    if (caption_size > 0.5 && caption[0] != '\0') {
        step(log, "caption..");
        int r = bmp_caption_draw(bmp, caption, caption_size, PICINFO_CAPTION_TYPEFACE,
                                 BMP_CAPTION_BOTTOM_CENTRE, nullptr);
        // A caption that fails is only logged; the edited picture is kept and the line still ends
        // with "done.".
        if (r == BMP_CAPTION_NO_FONT)
            step(log, (std::string("no font found for \"") + PICINFO_CAPTION_TYPEFACE + "\", caption left out..").c_str());
        else if (r != BMP_CAPTION_OK)
            step(log, "no memory for the caption, left out..");
    }
    nprintf(log, "done.\n");
    if (log) std::fflush(log);
}

double picinfo_caption_size(double shown_height)
{
    constexpr double HEIGHT_FRACTION = 1.0 / 30.0;
    constexpr double MIN_SIZE = 10.0;
    // A height of 1080 gives 36 pixels; below 300 the minimum of 10 takes over.
    return std::max(MIN_SIZE, shown_height * HEIGHT_FRACTION);
}

int picinfo_bmp_read(BMPIMAGE *bmp, const char *path, int sharpen, double caption_size, FILE *log)
{
    // The picture's own record, read afresh: nothing of an earlier picture carries over.
    PICINFO current;
    current.path = path;
    current.name = wfile_basespec(path);
    current.date.tm_mday = 1; // a defined date when the file's own can't be read
    wfile_date(path, &current.date);

    // Unreadable and out of memory both become -1, and in the latter case `bmp` may already hold
    // decoded, unedited pixels.
    if (picinfo_read(&current, bmp, PICINFO_READ_PIXELS, log) != PICINFO_READ_OK) return -1;
    picinfo_bmp_apply_edits(&current, bmp, sharpen, caption_size, log);
    return 0;
}

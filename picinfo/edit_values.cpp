/*
 * Turns the stored edit values of a PICINFO record into usable ones, and resets, compares and
 * lists them. The turn, gamma, contrast, crop and quality rules work on plain numbers, while the
 * functions that handle whole records loop over the keyword table and reach each field through the
 * row's member pointer, chosen by its form. The two halves meet in the table, whose `applies`
 * entries call the rules here. Nothing is kept between calls, but the crop code takes the record's
 * width and height as the picture's size, so those must be set first.
 */
#include "picinfo/edit_values.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>

#include "picinfo/edit_keywords.h"
#include "picinfo/picinfo.h"

int picinfo_turn_degrees(double rotation)
{
    if (!std::isfinite(rotation)) return 0;
    const double whole = std::trunc(rotation);
    // Tested before the cast, since converting a double outside int's range is undefined.
    if (whole > std::numeric_limits<int>::max() || whole < std::numeric_limits<int>::min()) return 0;
    int degrees = static_cast<int>(whole) % 360;
    if (degrees < 0) degrees += 360;
    // Adding 45 makes the division round to the nearest quarter, and `% 4` brings 315 to 359 back
    // to no turn. For -90: 270, then 315 / 90 = 3, giving 270. For 315: 360 / 90 = 4, which wraps
    // to 0.
    return (degrees + 45) / 90 % 4 * 90;
}

int picinfo_gamma_applies(double gamma) { return gamma > 0 && std::fabs(gamma - 1) > 0.0001 ? 1 : 0; }

// NaN compares unequal to 1, so it needs its own test; in the gamma rule `gamma > 0` already
// rejects it.
int picinfo_contrast_applies(double contrast) { return !std::isnan(contrast) && contrast != 1 ? 1 : 0; }

int picinfo_crop_applies(const PICINFO &pic, int width, int height)
{
    return pic.cropped && (pic.crop_x != 0 || pic.crop_y != 0 || pic.crop_width != width || pic.crop_height != height)
               ? 1
               : 0;
}

void picinfo_scale_crop(PICINFO *pic, int reduced_width, int reduced_height)
{
    // The old size is kept here because the record's fields are overwritten before the scale
    // factors are worked out.
    const int w = pic->width, h = pic->height;
    if (w <= 0 || h <= 0 || reduced_width <= 0 || reduced_height <= 0 || (reduced_width == w && reduced_height == h))
        return;
    pic->width = reduced_width;
    pic->height = reduced_height;
    // The rectangle as the crop of the full picture clips it (64-bit: stored numbers may be
    // anything up to the 32-bit limits).
    const int64_t left = std::max<int64_t>(pic->crop_x, 0), top = std::max<int64_t>(pic->crop_y, 0);
    const int64_t right = std::min<int64_t>(int64_t{pic->crop_x} + pic->crop_width, w);
    const int64_t bottom = std::min<int64_t>(int64_t{pic->crop_y} + pic->crop_height, h);
    // Without this exit the clamps below would turn an empty crop into one of a single pixel.
    if (right <= left || bottom <= top) {
        pic->cropped = 0;
        pic->crop_x = pic->crop_y = 0;
        pic->crop_width = reduced_width;
        pic->crop_height = reduced_height;
        return;
    }
    const double fx = static_cast<double>(reduced_width) / w, fy = static_cast<double>(reduced_height) / h;
    // Edges are scaled rather than the width: at a quarter scale, crop_x 5 with width 5 has edges
    // 5 and 10, which become 1 and 3, so the new width is 2.
    const auto edge = [](int64_t v, double f) { return std::llround(static_cast<double>(v) * f); };
    // The near edges stay a pixel short of the far side, the far ones a pixel beyond the near.
    const int64_t x0 = std::clamp<int64_t>(edge(left, fx), 0, reduced_width - 1);
    const int64_t y0 = std::clamp<int64_t>(edge(top, fy), 0, reduced_height - 1);
    // x0 is at most reduced_width - 1, so the lower bound x0 + 1 can't pass the upper one, as
    // std::clamp requires.
    const int64_t x1 = std::clamp<int64_t>(edge(right, fx), x0 + 1, reduced_width);
    const int64_t y1 = std::clamp<int64_t>(edge(bottom, fy), y0 + 1, reduced_height);
    pic->crop_x = static_cast<int32_t>(x0);
    pic->crop_y = static_cast<int32_t>(y0);
    pic->crop_width = static_cast<int32_t>(x1 - x0);
    pic->crop_height = static_cast<int32_t>(y1 - y0);
}

void picinfo_keyword_reset(const EditKeyword &k, PICINFO *pic)
{
    switch (k.form) {
    case EditForm::number: pic->*k.number = k.unchanged; break;
    case EditForm::crop:
        // Copies the record's current size, so a reset made before the size is set leaves a wrong
        // rectangle.
        pic->crop_width = pic->width;
        pic->crop_height = pic->height;
        pic->crop_x = 0;
        pic->crop_y = 0;
        pic->cropped = 0;
        break;
    case EditForm::text:
    case EditForm::clock: (pic->*k.text)[0] = '\0'; break;
    case EditForm::yes: pic->*k.flag = 0; break;
    case EditForm::filetime: // the picture's time is the reader's, from the file or its EXIF date
    case EditForm::end: break;
    }
}

void picinfo_clear_picture_edits(PICINFO *pic)
{
    for (const EditKeyword &k : EDIT_KEYWORDS)
        if (k.use == EditUse::pixels) picinfo_keyword_reset(k, pic);
}

bool picinfo_same_picture_edits(const PICINFO &a, const PICINFO &b)
{
    for (const EditKeyword &k : EDIT_KEYWORDS) {
        if (k.use != EditUse::pixels) continue;
        switch (k.form) {
        case EditForm::number:
            // Stored numbers are compared, not their effect: rotations 0 and 360 differ here
            // though both mean no turn. NaN differs even from itself.
            if (!(a.*k.number == b.*k.number)) return false;
            break;
        case EditForm::crop:
            if (a.crop_x != b.crop_x || a.crop_y != b.crop_y || a.crop_width != b.crop_width ||
                a.crop_height != b.crop_height)
                return false;
            break;
        case EditForm::text:
        case EditForm::clock:
            if (std::strcmp(a.*k.text, b.*k.text) != 0) return false;
            break;
        case EditForm::yes:
            if (a.*k.flag != b.*k.flag) return false;
            break;
        case EditForm::filetime:
        case EditForm::end: break;
        }
    }
    return true;
}

std::string picinfo_edits_key(const PICINFO &pic)
{
    std::string crop, values;
    char part[128];
    for (const EditKeyword *k : EDIT_KEYWORDS_WRITTEN) {
        if (k->use != EditUse::pixels && k->use != EditUse::copies) continue;
        part[0] = '\0';
        switch (k->form) {
        case EditForm::crop:
            std::snprintf(part, sizeof part, "%d %d %d %d %d", pic.cropped, pic.crop_x, pic.crop_y, pic.crop_width,
                          pic.crop_height);
            crop += part;
            continue;
        // 17 significant digits tell any two different doubles apart, so a tiny change still
        // changes the key.
        case EditForm::number: std::snprintf(part, sizeof part, "%.17g", pic.*k->number); break;
        case EditForm::yes: std::snprintf(part, sizeof part, "%d", pic.*k->flag); break;
        case EditForm::text:
        case EditForm::clock: std::snprintf(part, sizeof part, "%s", pic.*k->text); break;
        case EditForm::filetime:
        case EditForm::end: continue;
        }
        if (!values.empty()) values += ' ';
        values += part;
    }
    // The crop is collected apart so that it leads whatever its place in the table. An unedited
    // 4000 x 3000 record gives "0 0 0 4000 3000|1 1 0 90": gamma, contrast, rotation, quality.
    return crop + "|" + values;
}

std::string picinfo_edits_shown(const PICINFO &pic)
{
    std::string s;
    char part[128];
    for (const EditKeyword *k : EDIT_KEYWORDS_WRITTEN) {
        // The `use` test must come first, as only rows that change the pixels are sure to have an
        // `applies` function.
        if (k->use != EditUse::pixels || !k->applies(pic, pic.width, pic.height)) continue;
        if (k->form == EditForm::crop)
            std::snprintf(part, sizeof part, "%s %dx%d+%d+%d", k->shown, pic.crop_width, pic.crop_height, pic.crop_x,
                          pic.crop_y);
        else if (k->form == EditForm::number)
            std::snprintf(part, sizeof part, "%s %g", k->shown,
                          k->shown_value ? k->shown_value(pic.*k->number) : pic.*k->number);
        else
            std::snprintf(part, sizeof part, "%s", k->shown);
        if (!s.empty()) s += ", ";
        s += part;
    }
    return s;
}

void picinfo_set_cropped(PICINFO *pic)
{
    const bool whole = pic->crop_x == 0 && pic->crop_y == 0 && pic->crop_width == pic->width &&
                       pic->crop_height == pic->height;
    pic->cropped = whole ? 0 : 1;
}

int picinfo_write_quality(double quality)
{
    if (!std::isfinite(quality) || quality < 1) return PICINFO_DEFAULT_QUALITY;
    // Capping before rounding keeps huge values within lround's range: 250 gives 100, 85.5 gives
    // 86.
    return static_cast<int>(std::lround(std::min(quality, 100.0)));
}

#include "edit/preview.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <thread>
#include <utility>

#include <cstdio>

#include "bmp/bmp_resample.h"
#include "edit/bmp_show.h"
#include "edit/crop_geometry.h"
#include "edit/edit_state.h"
#include "edit/preview_detail.h"
#include "picinfo/edit_values.h"
#include "picinfo/picinfo_bmp.h"
#include "picinfo/picinfo_fitted.h"
#include "platform/window.h"

namespace {

// Crops of at least this many picture pixels are resampled in bands side by side.
constexpr double kBandedArea = 1e6;

// What the record and size give, for the picture at `picture`.
EditRenderedFrom inputs_of(const BMPIMAGE *picture, const PICINFO &rec, int max_dimension)
{
    EditRenderedFrom now;
    now.valid = true;
    now.picture = picture;
    now.max_dimension = max_dimension;
    now.edits = rec;
    return now;
}

// The size the picture is shown at: the larger side becomes `max_dimension` exactly; a side
// can't drop below one pixel, so a very thin crop still gives a picture to show.
void shown_size(const PICINFO &rec, int max_dimension, int *width, int *height)
{
    double A = rec.crop_width, B = rec.crop_height;
    const int turn = picinfo_turn_degrees(rec.rotation);
    if (turn == 90 || turn == 270) std::swap(A, B);
    const double s = std::max(A / max_dimension, B / max_dimension);
    *width = std::max(1, edit_clamp_int(A / s + 0.5));
    *height = std::max(1, edit_clamp_int(B / s + 0.5));
}

} // namespace

void preview_forget(EditState &st) { st.rendered = EditRenderedFrom{}; }

void preview_drop_offer(EditState &st)
{
    st.offer.from = EditRenderedFrom{};
    bmp_free(st.offer.pixels.get());
}

void preview_offer(EditState &st, BMPIMAGE *pixels, const BMPIMAGE *picture, const PICINFO *rec, int max_dimension)
{
    preview_drop_offer(st);
    if (pixels->data == nullptr) return;
    std::swap(st.offer.pixels.bmp, *pixels);
    st.offer.from = inputs_of(picture, *rec, max_dimension);
}

void preview_normalise(PICINFO *rec, int width, int height)
{
    if (rec->width <= 0) rec->width = width;
    if (rec->height <= 0) rec->height = height;
    if (rec->crop_x < 0 || rec->crop_width <= 0 || rec->crop_height <= 0 || rec->crop_y < 0 ||
        rec->crop_x >= rec->width || rec->crop_y >= rec->height) {
        rec->crop_x = rec->crop_y = 0;
        rec->crop_width = rec->width;
        rec->crop_height = rec->height;
    }
    rec->crop_width = std::min(rec->crop_width, rec->width - rec->crop_x);
    rec->crop_height = std::min(rec->crop_height, rec->height - rec->crop_y);
}

int preview_decode_eighths(const PICINFO &rec, int max_dimension)
{
    const double wanted = std::ceil(static_cast<double>(max_dimension) * PREVIEW_PIXELS_PER_SHOWN);
    const int box = max_dimension > 0 && wanted < INT_MAX ? static_cast<int>(wanted) : INT_MAX;
    const int eighths = picinfo_fitted_eighths(&rec, box, box, 1);
    int halving = 1;
    while (halving < eighths) halving *= 2;
    return halving;
}

int preview_render(BMPIMAGE *out, const BMPIMAGE *picture, const PICINFO *full_rec, int max_dimension,
                   int full_width, int full_height, const BmpPart *part)
{
    int w, h;
    shown_size(*full_rec, max_dimension, &w, &h);
    // A picture decoded smaller: the crop in its pixels, the size shown still the full one's.
    PICINFO reduced;
    const PICINFO *rec = full_rec;
    if (part != nullptr && full_width > 0 && full_height > 0) {
        // The crop in the pixels of the picture at the part's scale, then in the part's own.
        reduced = *full_rec;
        reduced.width = full_width;
        reduced.height = full_height;
        picinfo_scale_crop(&reduced, part->whole_width, part->whole_height);
        reduced.crop_x -= part->left;
        reduced.crop_y -= part->top;
        reduced.width = picture->width;
        reduced.height = picture->height;
        rec = &reduced;
    } else if (full_width > 0 && full_height > 0 && (picture->width != full_width || picture->height != full_height)) {
        reduced = *full_rec;
        reduced.width = full_width;
        reduced.height = full_height;
        picinfo_scale_crop(&reduced, picture->width, picture->height);
        rec = &reduced;
    }
    const int turn = picinfo_turn_degrees(rec->rotation);
    const bool quarter = turn == 90 || turn == 270;
    const double x0 = rec->crop_x, y0 = rec->crop_y;
    const double x1 = x0 + static_cast<double>(rec->crop_width), y1 = y0 + static_cast<double>(rec->crop_height);
    // A large picture is resampled on every core (up to four): the window waits for it.
    const double area = static_cast<double>(rec->crop_width) * static_cast<double>(rec->crop_height);
    const int bands = area >= kBandedArea ? std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, 4) : 1;
    bmp_resample_bands(out, picture, x0, y0, x1, y1, quarter ? h : w, quarter ? w : h, bands);
    // The crop is made by the resampling; every other edit as the display program applies it.
    picinfo_bmp_apply_steps(rec, out, PicinfoSteps::after_crop, nullptr);
    return out->data != nullptr ? 1 : 0;
}

void preview_size_window(EditState &st, WinWindow *window)
{
    PICINFO rec = st.gei;
    const bool full_given = st.full_width > 0 && st.full_height > 0;
    if (rec.crop_height <= 0) rec.crop_height = full_given ? st.full_height : st.bmp->height;
    if (rec.crop_width <= 0) rec.crop_width = full_given ? st.full_width : st.bmp->width;
    int w = 0, h = 0;
    shown_size(rec, st.maxdim, &w, &h);
    window->set_outer_size(w + 2 * st.winxoff, h + st.winyoff + st.winxoff);
}

void display_edited_bitmap(EditState &st, WinWindow *window)
{
    PICINFO &gei = st.gei;
    // The picture's full size; a state set up without one has the bitmap's.
    const bool full_given = st.full_width > 0 && st.full_height > 0;
    const int full_width = full_given ? st.full_width : st.bmp->width;
    const int full_height = full_given ? st.full_height : st.bmp->height;
    if (gei.crop_height <= 0) gei.crop_height = full_height;
    if (gei.crop_width <= 0) gei.crop_width = full_width;
    // A zoomed view whose part has been decoded finer is rendered from that part.
    const bool from_detail = full_given && preview_detail_covers(st, gei, full_width, full_height);
    const BMPIMAGE *bmp = from_detail ? &st.detail.pixels.bmp : st.bmp;

    cross_hair(st, window, 0, 0, CROSS_ERASE);
    rectangle(st, window, 0, 0, RECT_ERASE);
    shown_size(gei, st.maxdim, &st.wdisp, &st.hdisp);

    const EditRenderedFrom inputs = inputs_of(bmp, gei, st.maxdim);
    if (!(inputs == st.rendered) || st.wbmp.data == nullptr) {
        st.rendered = EditRenderedFrom{};
        if (st.offer.from.valid && inputs == st.offer.from) {
            // Made ahead from the same picture and values: the pixels this would render.
            bmp_free(&st.wbmp);
            std::swap(st.wbmp, st.offer.pixels.bmp);
        } else {
            preview_render(&st.wbmp, bmp, &gei, st.maxdim, full_width, full_height,
                           from_detail ? &st.detail.part : nullptr);
        }
        // In the display's colours, converted at the size shown.
        std::string warning;
        if (colour_convert(&st.colours, st.picture_icc, st.display_icc, &st.wbmp, &warning) == COLOUR_REFUSED &&
            st.colour_warning.empty()) {
            st.colour_warning = warning;
            std::printf("Warning: %s.\n", warning.c_str());
            std::fflush(stdout);
        }
        st.rendered = inputs;
        preview_drop_offer(st);
    }
    bmp_show_bmp(&st.wbmp, window, 0, 0);
    if (window != nullptr)
        window->set_outer_size(st.wbmp.width + 2 * st.winxoff, st.wbmp.height + st.winyoff + st.winxoff);
}

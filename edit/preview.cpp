#include "edit/preview.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>
#include <utility>

#include "bmp/bmp_resample.h"
#include "edit/bmp_show.h"
#include "edit/crop_geometry.h"
#include "edit/edit_state.h"
#include "picinfo/edit_values.h"
#include "picinfo/picinfo_bmp.h"
#include "platform/window.h"

namespace {

// Crops of at least this many picture pixels are resampled in bands side by side.
constexpr double kBandedArea = 1e6;

// What the last rendering into wbmp was made from. A paint that follows with nothing of it
// changed (the one after the first sizing above all) shows those pixels again instead of
// rendering the picture a second time. Of the record, the values that change the pixels count
// (picinfo_same_picture_edits: every keyword of the table that applies to the picture).
struct RenderedFrom {
    bool valid = false;
    const BMPIMAGE *picture = nullptr;
    int max_dimension = 0;
    PICINFO edits{};

    bool operator==(const RenderedFrom &o) const
    {
        return valid == o.valid && picture == o.picture && max_dimension == o.max_dimension &&
               picinfo_same_picture_edits(edits, o.edits);
    }
};

RenderedFrom rendered;

// What the record and size give, for the picture at `picture`.
RenderedFrom inputs_of(const BMPIMAGE *picture, const PICINFO &rec, int max_dimension)
{
    RenderedFrom now;
    now.valid = true;
    now.picture = picture;
    now.max_dimension = max_dimension;
    now.edits = rec;
    return now;
}

// A rendering made ahead for the next window, and what it was made from.
struct Offer {
    RenderedFrom from;
    BMPIMAGE pixels;
    Offer()
    {
        std::memset(&pixels, 0, sizeof pixels);
        bmp_init(&pixels);
    }
    ~Offer() { bmp_free(&pixels); }
    Offer(const Offer &) = delete;
    Offer &operator=(const Offer &) = delete;
};

Offer offer;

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

void preview_forget() { rendered = RenderedFrom{}; }

void preview_drop_offer()
{
    offer.from = RenderedFrom{};
    bmp_free(&offer.pixels);
}

void preview_offer(BMPIMAGE *pixels, const BMPIMAGE *picture, const PICINFO *rec, int max_dimension)
{
    preview_drop_offer();
    if (pixels->data == nullptr) return;
    std::swap(offer.pixels, *pixels);
    offer.from = inputs_of(picture, *rec, max_dimension);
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

int preview_render(BMPIMAGE *out, const BMPIMAGE *picture, const PICINFO *rec, int max_dimension)
{
    int w, h;
    shown_size(*rec, max_dimension, &w, &h);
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

void display_edited_bitmap(WinWindow *window)
{
    if (gei.crop_height <= 0) gei.crop_height = bmp->height;
    if (gei.crop_width <= 0) gei.crop_width = bmp->width;

    cross_hair(window, 0, 0, CROSS_ERASE);
    rectangle(window, 0, 0, RECT_ERASE);
    shown_size(gei, maxdim, &wdisp, &hdisp);

    const RenderedFrom inputs = inputs_of(bmp, gei, maxdim);
    if (!(inputs == rendered) || wbmp.data == nullptr) {
        rendered = RenderedFrom{};
        if (offer.from.valid && inputs == offer.from) {
            // Made ahead from the same picture and values: the pixels this would render.
            bmp_free(&wbmp);
            std::swap(wbmp, offer.pixels);
        } else {
            preview_render(&wbmp, bmp, &gei, maxdim);
        }
        rendered = inputs;
        preview_drop_offer();
    }
    bmp_show_bmp(&wbmp, window, 0, 0);
    if (window != nullptr) window->set_outer_size(wbmp.width + 2 * winxoff, wbmp.height + winyoff + winxoff);
}

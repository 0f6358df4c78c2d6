#include "edit/preview.h"

#include <algorithm>
#include <cmath>

#include "bmp/bmp_resample.h"
#include "bmp/bmp_rotate.h"
#include "bmp/bmp_tone.h"
#include "edit/bmp_show.h"
#include "edit/crop_geometry.h"
#include "edit/edit_state.h"
#include "picinfo/edit_values.h"
#include "platform/window.h"

namespace {

// What the last rendering into wbmp was made from. A paint that follows with nothing of it
// changed (the one after the first sizing above all) shows those pixels again instead of
// rendering the picture a second time.
struct RenderedFrom {
    bool valid = false;
    const BMPIMAGE *picture = nullptr;
    int max_dimension = 0;
    double crop_x = 0, crop_y = 0, crop_width = 0, crop_height = 0;
    double rotation = 0, gamma = 0, contrast = 0;

    bool operator==(const RenderedFrom &) const = default;
};

RenderedFrom rendered;

RenderedFrom current_inputs()
{
    RenderedFrom now;
    now.valid = true;
    now.picture = bmp;
    now.max_dimension = maxdim;
    now.crop_x = static_cast<double>(gei.crop_x);
    now.crop_y = static_cast<double>(gei.crop_y);
    now.crop_width = static_cast<double>(gei.crop_width);
    now.crop_height = static_cast<double>(gei.crop_height);
    now.rotation = static_cast<double>(gei.rotation);
    now.gamma = static_cast<double>(gei.gamma);
    now.contrast = static_cast<double>(gei.contrast);
    return now;
}

} // namespace

void preview_forget() { rendered = RenderedFrom{}; }

void display_edited_bitmap(WinWindow *window)
{
    if (gei.crop_height <= 0) gei.crop_height = bmp->height;
    if (gei.crop_width <= 0) gei.crop_width = bmp->width;
    double A = gei.crop_width, B = gei.crop_height;
    const int turn = picinfo_turn_degrees(gei.rotation);
    const bool quarter = turn == 90 || turn == 270;
    if (quarter) std::swap(A, B);

    cross_hair(window, 0, 0, CROSS_ERASE);
    rectangle(window, 0, 0, RECT_ERASE);

    // The larger side becomes maxdim exactly; a side can't drop below one pixel, so a very
    // thin crop still gives a picture to show.
    const double s = std::max(A / maxdim, B / maxdim);
    wdisp = std::max(1, edit_clamp_int(A / s + 0.5));
    hdisp = std::max(1, edit_clamp_int(B / s + 0.5));

    const RenderedFrom inputs = current_inputs();
    if (!(inputs == rendered) || wbmp.data == nullptr) {
        rendered = RenderedFrom{};
        const double x0 = gei.crop_x, y0 = gei.crop_y;
        const double x1 = x0 + static_cast<double>(gei.crop_width), y1 = y0 + static_cast<double>(gei.crop_height);
        bmp_resample(&wbmp, bmp, x0, y0, x1, y1, quarter ? hdisp : wdisp, quarter ? wdisp : hdisp);
        if (wbmp.bpp < 24) bmp_promote_to_24(&wbmp);
        if (turn != 0) bmp_rotate_right_angle(&wbmp, turn);
        if (picinfo_gamma_applies(gei.gamma)) bmp_gamma_correct(&wbmp, &wbmp, gei.gamma);
        if (picinfo_contrast_applies(gei.contrast)) bmp_contrast_adjust(&wbmp, &wbmp, gei.contrast);
        rendered = inputs;
    }
    bmp_show_bmp(&wbmp, window, 0, 0);
    if (window != nullptr) window->set_outer_size(wbmp.width + 2 * winxoff, wbmp.height + winyoff + winxoff);
}

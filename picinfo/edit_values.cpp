/*
 * Turns stored edit values into usable ones with plain arithmetic, and derives a record's crop
 * mark from its rectangle.
 */
#include "picinfo/edit_values.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "picinfo/picinfo.h"

int picinfo_turn_degrees(double rotation)
{
    if (!std::isfinite(rotation)) return 0;
    const double whole = std::trunc(rotation);
    // Converting a double outside int's range is undefined, so this precedes the cast.
    if (whole > std::numeric_limits<int>::max() || whole < std::numeric_limits<int>::min()) return 0;
    int degrees = static_cast<int>(whole) % 360;
    if (degrees < 0) degrees += 360;
    // The remainder by 4 wraps the top: 350 gives 395 / 90 = 4, then 0.
    return (degrees + 45) / 90 % 4 * 90;
}

int picinfo_gamma_applies(double gamma) { return gamma > 0 && std::fabs(gamma - 1) > 0.0001 ? 1 : 0; }

int picinfo_contrast_applies(double contrast) { return !std::isnan(contrast) && contrast != 1 ? 1 : 0; }

void picinfo_set_cropped(PICINFO *pic)
{
    const bool whole = pic->crop_x == 0 && pic->crop_y == 0 && pic->crop_width == pic->width &&
                       pic->crop_height == pic->height;
    pic->cropped = whole ? 0 : 1;
}

int picinfo_write_quality(double quality)
{
    if (!std::isfinite(quality) || quality < 1) return PICINFO_DEFAULT_QUALITY;
    // Capping first keeps lround's argument within 1 to 100.
    return static_cast<int>(std::lround(std::min(quality, 100.0)));
}

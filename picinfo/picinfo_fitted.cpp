#include "picinfo/picinfo_fitted.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>

#include "bmp/bmp_resample.h"
#include "decode/picture_formats.h"
#include "platform/holders.h"
#include "picinfo/edit_values.h"
#include "picinfo/picinfo_bmp.h"
#include "picinfo/picinfo_read.h"

namespace {

// The decoding at a reduced size of the format the name gives (JPEG's DCT scaling), or null.
auto scaled_reader(const char *path)
{
    const PictureFormat *format = decode_format_for_name(path);
    return format ? format->read_scaled : nullptr;
}

// Formats whose size is read from the file's header without decoding.
bool has_cheap_info(const char *path)
{
    const PictureFormat *format = decode_format_for_name(path);
    return format && format->info_without_decoding;
}

// The scale that fits `w` x `h` whole into the box.
double fit_scale(int w, int h, int box_w, int box_h, int enlarge)
{
    if (w <= 0 || h <= 0 || box_w <= 0 || box_h <= 0) return 1.0;
    double s = std::min(double(box_w) / w, double(box_h) / h);
    if (!enlarge) s = std::min(s, 1.0);
    return s;
}

} // namespace

int picinfo_fitted_eighths(const PICINFO *pic, int box_w, int box_h, int enlarge)
{
    int w, h;
    picinfo_edited_size(pic, &w, &h);
    const double s = fit_scale(w, h, box_w, box_h, enlarge);
    // A little room for the rounding of the fitted size.
    const int eighths = static_cast<int>(std::ceil(s * 8.0 * 1.0001));
    return std::clamp(eighths, 1, 8);
}

int picinfo_read_info(PICINFO *pic, FILE *log)
{
    BmpRecord bmp;
    const int r = picinfo_read(pic, bmp.get(), has_cheap_info(pic->path.c_str()) ? PICINFO_READ_INFO : PICINFO_READ_PIXELS, log);
    return r == 0 ? 0 : -1;
}

int picinfo_read_fitted(PICINFO *pic, BMPIMAGE *out, int box_w, int box_h, int enlarge, int include_ignored,
                        int *skipped, FILE *log)
{
    *skipped = 0;
    BmpRecord held;
    BMPIMAGE &bmp = held.bmp;

    PICINFO applied;
    if (const auto read_scaled = scaled_reader(pic->path.c_str())) {
        // The edits first (no pixels), then the pixels at the scale the box needs.
        if (picinfo_read(pic, &bmp, PICINFO_READ_INFO, log) != 0) return -1;
        if (pic->skip && !include_ignored) {
            *skipped = 1;
            return 0;
        }
        const int eighths = picinfo_fitted_eighths(pic, box_w, box_h, enlarge);
        if (read_scaled(&bmp, pic->path.c_str(), eighths) != 0) return -1;
        applied = *pic;
        picinfo_scale_crop(&applied, bmp.width, bmp.height);
    } else {
        if (has_cheap_info(pic->path.c_str())) {
            if (picinfo_read(pic, &bmp, PICINFO_READ_INFO, log) != 0) return -1;
            if (pic->skip && !include_ignored) {
                *skipped = 1;
                return 0;
            }
        }
        if (picinfo_read(pic, &bmp, PICINFO_READ_PIXELS, log) != 0) return -1;
        if (pic->skip && !include_ignored) {
            *skipped = 1;
            return 0;
        }
        applied = *pic;
    }
    if (!bmp.data) return -1;
    picinfo_bmp_apply_edits(&applied, &bmp, 0, 0.0, log);

    const double s = fit_scale(bmp.width, bmp.height, box_w, box_h, enlarge);
    const int nx = std::clamp(static_cast<int>(std::lround(bmp.width * s)), 1, std::max(1, box_w));
    const int ny = std::clamp(static_cast<int>(std::lround(bmp.height * s)), 1, std::max(1, box_h));
    return bmp_resample(out, &bmp, 0, 0, bmp.width, bmp.height, nx, ny) == 0 ? 0 : -2;
}

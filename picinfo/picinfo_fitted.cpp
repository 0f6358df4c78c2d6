#include "picinfo/picinfo_fitted.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>

#include "bmp/bmp_jpeg.h"
#include "bmp/bmp_resample.h"
#include "platform/holders.h"
#include "picinfo/picinfo_bmp.h"
#include "picinfo/picinfo_read.h"

namespace {

// The extension in lower case (the text after the last dot), as the readers choose by it.
std::string extension_of(std::string_view name)
{
    const size_t dot = name.rfind('.');
    std::string ext(dot == std::string_view::npos ? name : name.substr(dot + 1), 0, 15);
    for (char &c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

bool is_jpeg(const char *path)
{
    const std::string ext = extension_of(path);
    return ext == "jpg" || ext == "jpeg";
}

// Formats whose size is read from the file's header without decoding.
bool has_cheap_info(const char *path) { return is_jpeg(path) || extension_of(path) == "png"; }

// The scale that fits `w` x `h` whole into the box.
double fit_scale(int w, int h, int box_w, int box_h, int enlarge)
{
    if (w <= 0 || h <= 0 || box_w <= 0 || box_h <= 0) return 1.0;
    double s = std::min(double(box_w) / w, double(box_h) / h);
    if (!enlarge) s = std::min(s, 1.0);
    return s;
}

// The record's crop and size moved to a picture decoded at `dw` x `dh` instead of its full size.
// The crop is the one the full-size picture would get (the rule of picinfo_edited_size, which
// is bmp_crop's): clipped to the picture, and none when it leaves nothing of it; what is left
// keeps at least one pixel each way at the smaller size (a strip one row high stays a strip).
void scale_record(PICINFO *pic, int dw, int dh)
{
    if (pic->width <= 0 || pic->height <= 0 || dw <= 0 || dh <= 0 || (dw == pic->width && dh == pic->height)) return;
    PICINFO unturned = *pic;
    unturned.rotation = 0;
    int cw, ch;
    picinfo_edited_size(&unturned, &cw, &ch);
    const bool whole = cw == pic->width && ch == pic->height;
    const int left = whole ? 0 : std::max(pic->crop_x, 0), top = whole ? 0 : std::max(pic->crop_y, 0);
    const double fx = double(dw) / pic->width, fy = double(dh) / pic->height;
    const auto edge = [](double v, int limit) { return std::clamp(static_cast<int>(std::lround(v)), 0, limit); };
    const int x0 = edge(left * fx, dw - 1), y0 = edge(top * fy, dh - 1);
    const int x1 = edge((double(left) + cw) * fx, dw);
    const int y1 = edge((double(top) + ch) * fy, dh);
    pic->crop_x = x0;
    pic->crop_y = y0;
    pic->crop_width = std::max(1, x1 - x0);
    pic->crop_height = std::max(1, y1 - y0);
    pic->width = dw;
    pic->height = dh;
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
    const int r = picinfo_read(pic, bmp.get(), has_cheap_info(pic->path) ? PICINFO_READ_INFO : PICINFO_READ_PIXELS, log);
    return r == 0 ? 0 : -1;
}

int picinfo_read_fitted(PICINFO *pic, BMPIMAGE *out, int box_w, int box_h, int enlarge, int include_ignored,
                        int *skipped, FILE *log)
{
    *skipped = 0;
    BmpRecord held;
    BMPIMAGE &bmp = held.bmp;

    PICINFO applied;
    if (is_jpeg(pic->path)) {
        // The edits first (no pixels), then the pixels at the scale the box needs.
        if (picinfo_read(pic, &bmp, PICINFO_READ_INFO, log) != 0) return -1;
        if (pic->skip && !include_ignored) {
            *skipped = 1;
            return 0;
        }
        const int eighths = picinfo_fitted_eighths(pic, box_w, box_h, enlarge);
        FileHandle fp = file_open(pic->path, "rb");
        if (!fp) return -1;
        if (bmp_read_jpeg_stream_scaled(&bmp, fp.get(), eighths) != 0) return -1;
        applied = *pic;
        scale_record(&applied, bmp.width, bmp.height);
    } else {
        if (has_cheap_info(pic->path)) {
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

#include "edit/preview_detail.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "decode/picture_formats.h"
#include "edit/preview.h"
#include "picinfo/edit_values.h"

namespace {

// The side of a picture of `full` pixels decoded at `eighths` / 8 (each side rounded up, as
// libjpeg's DCT scaling gives it).
int scaled_side(int full, int eighths) { return static_cast<int>((int64_t{full} * eighths + 7) / 8); }

// The crop of `rec` in the pixels of the picture decoded at `eighths` / 8.
PICINFO crop_at_scale(const PICINFO &rec, int full_width, int full_height, int eighths)
{
    PICINFO r = rec;
    r.width = full_width;
    r.height = full_height;
    picinfo_scale_crop(&r, scaled_side(full_width, eighths), scaled_side(full_height, eighths));
    return r;
}

// The decoding itself, on the job's thread (or the window's, for a window without a timer):
// touches only the job.
void run_job(EditDetailJob *job, const PictureFormat *format)
{
    if (job->before) job->before(job->cancel);
    if (!job->cancel.load()) {
        if (format->read_part != nullptr) {
            job->status = format->read_part(job->pixels.get(), job->path.c_str(), job->eighths, &job->part, &job->cancel);
        } else {
            job->status = format->read_scaled(job->pixels.get(), job->path.c_str(), job->eighths);
            job->part = BmpPart{0, 0, job->pixels->width, job->pixels->height, job->pixels->width, job->pixels->height};
        }
    }
    job->done.store(true, std::memory_order_release);
}

// Takes the finished job's pixels when they are what was asked for.
bool take_job(EditState &st)
{
    EditDetailJob &job = *st.detail_work.job;
    const BmpPart &p = job.part;
    // A part decoded alone is of the picture at exactly the scale asked for; a whole picture
    // decoded smaller by its own library's steps (JPEG 2000's halvings) at that scale or finer.
    const bool part_alone = job.part.width != job.part.whole_width || job.part.height != job.part.whole_height;
    const auto side_fits = [&](int got, int full) {
        const int least = scaled_side(full, job.eighths);
        return part_alone ? got == least : got >= least && got <= full;
    };
    const bool usable = !job.cancel.load() && job.status == 0 && job.pixels->data != nullptr &&
                        side_fits(p.whole_width, st.full_width) && side_fits(p.whole_height, st.full_height) &&
                        p.width == job.pixels->width && p.height == job.pixels->height;
    if (usable) {
        std::swap(st.detail.pixels.bmp, job.pixels.bmp);
        st.detail.eighths = job.eighths;
        st.detail.part = p;
        preview_forget(st);
    }
    st.detail_work.stop();
    return usable;
}

} // namespace

bool preview_detail_covers(const EditState &st, const PICINFO &rec, int full_width, int full_height)
{
    const EditDetail &d = st.detail;
    if (d.eighths <= 0 || d.pixels.bmp.data == nullptr) return false;
    // The crop in the pixels of the picture the part is of (at the scale it was decoded at).
    PICINFO r = rec;
    r.width = full_width;
    r.height = full_height;
    picinfo_scale_crop(&r, d.part.whole_width, d.part.whole_height);
    return r.crop_x >= d.part.left && r.crop_y >= d.part.top &&
           int64_t{r.crop_x} + r.crop_width <= int64_t{d.part.left} + d.part.width &&
           int64_t{r.crop_y} + r.crop_height <= int64_t{d.part.top} + d.part.height;
}

bool preview_detail_pending(const EditState &st) { return st.detail_work.job != nullptr; }

void preview_detail_cancel(EditState &st) { st.detail_work.stop(); }

void preview_detail_drop(EditState &st)
{
    st.detail_work.stop();
    bmp_free(st.detail.pixels.get());
    st.detail.eighths = 0;
    st.detail.part = BmpPart{};
}

int preview_detail_want(EditState &st)
{
    const BMPIMAGE *held = st.bmp;
    if (held == nullptr || held->data == nullptr || st.full_width <= 0 || st.full_height <= 0 ||
        held->width >= st.full_width)
        return preview_detail_pending(st) ? 1 : 0;
    // The selection just taken is the crop shown, marked as the record will be once stored.
    PICINFO shown = st.gei;
    picinfo_set_cropped(&shown);
    const int need = preview_decode_eighths(shown, st.maxdim);
    // Each side of a reduced decoding is rounded up: it holds at least width * 8 / full eighths.
    const bool held_enough = int64_t{held->width} * 8 >= int64_t{need} * st.full_width;
    const bool detail_enough = st.detail.eighths >= need && preview_detail_covers(st, shown, st.full_width, st.full_height);
    if (held_enough || detail_enough) {
        st.detail_work.stop(); // a decoding for an earlier zoom is no longer wanted
        return 0;
    }
    const PictureFormat *format = decode_format_for_name(st.gei.path);
    if (format == nullptr || (format->read_part == nullptr && format->read_scaled == nullptr)) return 0;
    st.detail_work.stop();
    auto job = std::make_unique<EditDetailJob>();
    job->path = st.gei.path;
    job->eighths = need;
    job->before = st.before_detail;
    // The crop at that scale, a pixel wider on every side for the rounding of its edges.
    const PICINFO r = crop_at_scale(shown, st.full_width, st.full_height, need);
    job->part = BmpPart{std::max(r.crop_x - 1, 0), std::max(r.crop_y - 1, 0), r.crop_width + 2, r.crop_height + 2, 0, 0};
    if (!st.ticking) {
        // Nothing would look for the result: decoded now, on the window's thread.
        run_job(job.get(), format);
        st.detail_work.job = std::move(job);
        take_job(st);
        return 0;
    }
    EditDetailJob *j = job.get();
    st.detail_work.job = std::move(job);
    st.detail_work.worker = std::thread(run_job, j, format);
    return 1;
}

int preview_detail_arrived(EditState &st)
{
    if (!preview_detail_pending(st) || !st.detail_work.job->done.load(std::memory_order_acquire)) return 0;
    return take_job(st) ? 1 : -1;
}

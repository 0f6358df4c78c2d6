#include "bmp/bmp_resample.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <thread>
#include <utility>

#include "bmp/bmp_rows.h"
#include "mem/zyq_mem.h"

// Each output value is the area average of the samples its cell covers: for a cell
// [left, right) over samples s[k] covering [k, k + 1),
//     (s[j] * (j + 1 - left) + s[e] * (right - e) + s[j + 1] + ... + s[e - 1]) / (right - left)
// with j = floor(left), e = floor(right), or s[j] when j = e. The sum is formed in exactly
// this order, in double precision, so the result does not depend on how the loops are
// arranged. The work is separable: every source row of the window is resampled
// horizontally once, for all three channels together, and output rows are formed from
// those rows as they are needed, so only a few rows are ever held, never the whole
// intermediate picture.

namespace {

constexpr const char *kLabel = "bmp_resample";
constexpr int kMaxBands = 8;

struct Window {
    double x0, y0, x1, y1;
    int fx, fy; // first source column and row touched
    int ncols;  // source columns loaded for a row: fx .. fx + ncols - 1
    int nrows;  // source rows used: fy .. fy + nrows - 1
};

// One output cell of an axis. A sample index equal to the loaded count stands for the
// zero sample just past the loaded ones, which the last cell may touch with a vanishing
// weight when rounding carries its right edge a hair beyond the window.
struct Cell {
    int j, e;
    double wl, wr, span;
};

void keep_in(double &v, double hi)
{
    if (!(v > 0)) v = 0; // negative, and not-a-number, become 0
    if (v > hi) v = hi;
}

// Clamps the window to the picture; false when nothing is left to resample.
bool clamp_window(const BMPIMAGE *src, double x0, double y0, double x1, double y1, int nx, int ny, Window *w)
{
    if (!bmp_has_pixels(src) || nx <= 0 || ny <= 0) return false;
    keep_in(x0, src->width);
    keep_in(x1, src->width);
    keep_in(y0, src->height);
    keep_in(y1, src->height);
    if (x0 > x1) std::swap(x0, x1);
    if (y0 > y1) std::swap(y0, y1);
    if (x1 - x0 == 0 || y1 - y0 == 0) return false;
    *w = {x0, y0, x1, y1, static_cast<int>(std::floor(x0)), static_cast<int>(std::floor(y0)), 0, 0};
    w->ncols = static_cast<int>(std::ceil(x1)) - w->fx;
    w->nrows = static_cast<int>(std::ceil(y1)) - w->fy;
    return true;
}

// Work memory layout, in doubles then cells: the loaded line of samples (three channels
// interleaved, plus the zero sample past the end); five rows of 3 x nx values (two
// cached horizontally resampled rows, a streamed row, the accumulator and a zero row);
// the cells of both axes.
struct Layout {
    int64_t line, rows, cells, bytes;
};

Layout work_layout(const Window &w, int nx, int ny)
{
    Layout l{};
    l.line = 3 * (static_cast<int64_t>(w.ncols) + 1);
    l.rows = 5 * 3 * static_cast<int64_t>(nx);
    l.cells = static_cast<int64_t>(nx) + ny;
    l.bytes = (l.line + l.rows) * static_cast<int64_t>(sizeof(double)) + l.cells * static_cast<int64_t>(sizeof(Cell));
    return l;
}

// The n cells of [a, b] over `loaded` samples.
void make_cells(Cell *cells, int n, double a, double b, int loaded)
{
    const double width = (b - a) / n;
    double left = a;
    for (int i = 0; i < n; i++) {
        double right = a + (i + 1) * width;
        int j = static_cast<int>(std::floor(left));
        int e = static_cast<int>(std::floor(right));
        cells[i] = {j, e, (j + 1) - left, right - e, right - left};
        // Indices past the zero sample can't arise from rounding; keep reads in bounds anyway.
        if (cells[i].e > loaded) cells[i].e = loaded;
        if (cells[i].j > cells[i].e) cells[i].j = cells[i].e;
        left = right;
    }
}

unsigned char to_byte(double v)
{
    v += 0.5;
    if (!(v > 0)) return 0;
    if (v >= 255) return 255;
    return static_cast<unsigned char>(static_cast<int>(v));
}

class Resampler {
public:
    Resampler(const BMPIMAGE *src, const Window &w, int nx, int ny, const Layout &l, double *work)
        : src_(src), w_(w), nx_(nx), line_(work), hcells_(reinterpret_cast<Cell *>(work + l.line + l.rows)),
          vcells_(hcells_ + nx)
    {
        const std::ptrdiff_t row = 3 * static_cast<std::ptrdiff_t>(nx);
        double *rows = work + l.line;
        slot_[0] = rows;
        slot_[1] = rows + row;
        stream_ = rows + 2 * row;
        acc_ = rows + 3 * row;
        zero_ = rows + 4 * row;
        std::memset(zero_, 0, static_cast<size_t>(row) * sizeof(double));
        std::memset(line_ + 3 * static_cast<std::ptrdiff_t>(w.ncols), 0, 3 * sizeof(double));
        make_cells(hcells_, nx, w.x0 - w.fx, w.x1 - w.fx, w.ncols);
        make_cells(vcells_, ny, w.y0 - w.fy, w.y1 - w.fy, w.nrows);
    }

    // Output rows first .. last - 1. Each row is formed from its own cell and source rows
    // only, so any split of the rows gives the same pixels.
    void run(BMPIMAGE *dest, int first, int last)
    {
        const int n = 3 * nx_;
        for (int jj = first; jj < last; jj++) {
            const Cell &c = vcells_[jj];
            unsigned char *out = dest->data + static_cast<std::ptrdiff_t>(jj) * n;
            const double *rj = row(c.j);
            if (c.j == c.e) {
                for (int i = 0; i < n; i++) out[i] = to_byte(rj[i]);
                continue;
            }
            const double *re = row(c.e);
            double *acc = acc_;
            for (int i = 0; i < n; i++) acc[i] = rj[i] * c.wl + re[i] * c.wr;
            for (int k = c.j + 1; k < c.e; k++) {
                const double *rk = stream_row(k);
                for (int i = 0; i < n; i++) acc[i] += rk[i];
            }
            for (int i = 0; i < n; i++) out[i] = to_byte(acc[i] / c.span);
        }
    }

private:
    // Horizontally resampled source row r of the window (the zero row for r = nrows),
    // kept in one of two slots: a cell needs at most its first and last row at once, and
    // the rows needed only move forward.
    const double *row(int r)
    {
        if (r >= w_.nrows) return zero_;
        for (int s = 0; s < 2; s++) {
            if (tag_[s] == r) {
                last_ = s;
                return slot_[s];
            }
        }
        // Replace the row not fetched last: when a cell's last row is fetched, its first
        // row (fetched just before) stays.
        const int s = 1 - last_;
        horizontal(r, slot_[s]);
        tag_[s] = r;
        last_ = s;
        return slot_[s];
    }

    // A row lying strictly inside one cell: used once, never kept.
    const double *stream_row(int r)
    {
        if (r >= w_.nrows) return zero_;
        horizontal(r, stream_);
        return stream_;
    }

    void load(int r)
    {
        const int pb = bmp_pixel_bytes(src_);
        const unsigned char *p = bmp_row(src_, w_.fy + r) + static_cast<std::ptrdiff_t>(w_.fx) * pb;
        double *l = line_;
        const int m = w_.ncols;
        if (src_->bpp == 24 && !bmp_is_bgr(src_)) {
            for (int k = 0; k < 3 * m; k++) l[k] = p[k];
            return;
        }
        for (int k = 0; k < m; k++, l += 3) {
            const BmpRgb c = bmp_rgb_at(src_, p, k);
            l[0] = c.r;
            l[1] = c.g;
            l[2] = c.b;
        }
    }

    void horizontal(int r, double *out)
    {
        load(r);
        const double *l = line_;
        for (int i = 0; i < nx_; i++, out += 3) {
            const Cell &c = hcells_[i];
            const double *sj = l + 3 * c.j;
            if (c.j == c.e) {
                out[0] = sj[0];
                out[1] = sj[1];
                out[2] = sj[2];
                continue;
            }
            const double *se = l + 3 * c.e;
            double r0 = sj[0] * c.wl + se[0] * c.wr;
            double r1 = sj[1] * c.wl + se[1] * c.wr;
            double r2 = sj[2] * c.wl + se[2] * c.wr;
            for (const double *s = sj + 3; s < se; s += 3) {
                r0 += s[0];
                r1 += s[1];
                r2 += s[2];
            }
            out[0] = r0 / c.span;
            out[1] = r1 / c.span;
            out[2] = r2 / c.span;
        }
    }

    const BMPIMAGE *src_;
    Window w_;
    int nx_;
    double *line_;
    Cell *hcells_, *vcells_;
    double *slot_[2]{};
    int tag_[2] = {-1, -1};
    int last_ = 1; // slot of the row fetched last
    double *stream_ = nullptr, *acc_ = nullptr, *zero_ = nullptr;
};

} // namespace

int64_t bmp_resample_work_size(const BMPIMAGE *src, double x0, double y0, double x1, double y1, int nx, int ny)
{
    Window w;
    if (!clamp_window(src, x0, y0, x1, y1, nx, ny, &w)) return -2;
    int64_t bytes = work_layout(w, nx, ny).bytes;
    return bytes > std::numeric_limits<int32_t>::max() ? -1 : bytes;
}

int bmp_resample(BMPIMAGE *dest, const BMPIMAGE *src, double x0, double y0, double x1, double y1, int nx, int ny)
{
    return bmp_resample_bands(dest, src, x0, y0, x1, y1, nx, ny, 1);
}

int bmp_resample_bands(BMPIMAGE *dest, const BMPIMAGE *src, double x0, double y0, double x1, double y1, int nx,
                       int ny, int bands)
{
    Window w;
    if (!clamp_window(src, x0, y0, x1, y1, nx, ny, &w)) return -2;
    const Layout l = work_layout(w, nx, ny);
    if (l.bytes > std::numeric_limits<int32_t>::max()) return -1;
    bands = std::max(1, std::min({bands, ny, kMaxBands}));
    // Each band has work memory of its own.
    double *work[kMaxBands] = {};
    for (int b = 0; b < bands; b++) {
        if (!zyq_mem_alloc(&work[b], static_cast<int32_t>(l.bytes))) {
            for (int k = 0; k < b; k++) zyq_mem_free(&work[k], kLabel);
            return -1;
        }
    }

    dest->width = nx;
    dest->height = ny;
    dest->bpp = 24;
    dest->type = BMP_TYPE_TOPDOWN;
    int status = 0;
    if (!bmp_alloc(dest)) {
        status = -1;
    } else {
        // Band b is rows ny * b / bands .. ny * (b + 1) / bands - 1; the first runs here.
        const auto band = [&](int b) {
            const auto row = [&](int k) { return static_cast<int>(int64_t{ny} * k / bands); };
            Resampler(src, w, nx, ny, l, work[b]).run(dest, row(b), row(b + 1));
        };
        std::thread others[kMaxBands];
        for (int b = 1; b < bands; b++) others[b] = std::thread(band, b);
        band(0);
        for (int b = 1; b < bands; b++) others[b].join();
    }
    for (int b = 0; b < bands; b++) zyq_mem_free(&work[b], kLabel);
    return status;
}

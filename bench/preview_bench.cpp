// The edit window's preview on a 24-megapixel photo: cut the crop out of the full
// picture and scale it so its larger side is 800 pixels (one resampling call), turn it,
// apply gamma and contrast. Also each step alone.
//
//   preview_bench --write-ppm=FILE   writes the in-memory photo as a PPM and exits, so
//                                    other programs can work on the same picture
//   preview_bench --ppm=FILE [benchmark flags]
//                                    also times the chain with reading that PPM first
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bmp/bmp.h"
#include "bmp/bmp_resample.h"
#include "bmp/bmp_rotate.h"
#include "bmp/bmp_tone.h"
#include "mem/zyq_mem.h"

namespace {

constexpr int kWidth = 6000, kHeight = 4000, kMaxdim = 800;

struct Pic {
    BMPIMAGE b{};
    Pic() { bmp_init(&b); }
    ~Pic() { bmp_free(&b); }
    Pic(const Pic &) = delete;
    Pic &operator=(const Pic &) = delete;
    BMPIMAGE *get() { return &b; }
};

// A photo-like picture: smooth colour gradients with some grain, kept as the program keeps
// its working bitmap (24-bit, bottom-up, B G R).
void make_photo(BMPIMAGE *b)
{
    b->width = kWidth;
    b->height = kHeight;
    b->bpp = 24;
    bmp_set_type(b, BMP_TYPE_WINDIB);
    bmp_alloc(b);
    const int row = bmp_bytewidth(b);
    uint32_t seed = 12345;
    for (int n = 0; n < kHeight; n++) {
        unsigned char *p = b->data + static_cast<size_t>(n) * static_cast<size_t>(row);
        const int y = kHeight - 1 - n;
        for (int x = 0; x < kWidth; x++, p += 3) {
            seed = seed * 1664525u + 1013904223u;
            const int grain = static_cast<int>(seed >> 28) - 8;
            p[2] = static_cast<unsigned char>(std::clamp(x * 255 / kWidth + grain, 0, 255));
            p[1] = static_cast<unsigned char>(std::clamp(y * 255 / kHeight + grain, 0, 255));
            p[0] = static_cast<unsigned char>(std::clamp(((x + y) / 40) % 256 + grain, 0, 255));
        }
    }
}

BMPIMAGE *photo()
{
    static Pic pic;
    if (pic.b.data == nullptr) make_photo(pic.get());
    return pic.get();
}

// PPM (P6) of a bottom-up B G R record, and back.
bool write_ppm(const char *path, const BMPIMAGE *b)
{
    std::unique_ptr<FILE, int (*)(FILE *)> f(std::fopen(path, "wb"), std::fclose);
    if (!f) return false;
    std::fprintf(f.get(), "P6\n%d %d\n255\n", b->width, b->height);
    std::vector<unsigned char> line(static_cast<size_t>(b->width) * 3);
    for (int y = 0; y < b->height; y++) {
        const unsigned char *p = b->data + static_cast<size_t>(b->height - 1 - y) * static_cast<size_t>(bmp_bytewidth(b));
        for (int x = 0; x < b->width; x++) {
            line[static_cast<size_t>(x * 3)] = p[x * 3 + 2];
            line[static_cast<size_t>(x * 3 + 1)] = p[x * 3 + 1];
            line[static_cast<size_t>(x * 3 + 2)] = p[x * 3];
        }
        if (std::fwrite(line.data(), 1, line.size(), f.get()) != line.size()) return false;
    }
    return true;
}

bool read_ppm(const std::string &path, BMPIMAGE *b)
{
    std::unique_ptr<FILE, int (*)(FILE *)> f(std::fopen(path.c_str(), "rb"), std::fclose);
    int w = 0, h = 0, maxval = 0;
    if (!f || std::fscanf(f.get(), "P6 %d %d %d", &w, &h, &maxval) != 3 || maxval != 255 || std::fgetc(f.get()) == EOF)
        return false;
    b->width = w;
    b->height = h;
    b->bpp = 24;
    bmp_set_type(b, BMP_TYPE_WINDIB);
    if (!bmp_alloc(b)) return false;
    for (int y = 0; y < h; y++) {
        unsigned char *p = b->data + static_cast<size_t>(h - 1 - y) * static_cast<size_t>(bmp_bytewidth(b));
        if (std::fread(p, 1, static_cast<size_t>(w) * 3, f.get()) != static_cast<size_t>(w) * 3) return false;
        for (int x = 0; x < w; x++) std::swap(p[x * 3], p[x * 3 + 2]);
    }
    return true;
}

struct Edits {
    int crop_x, crop_y, crop_width, crop_height, rotation;
    double gamma, contrast;
};

// The crop as shown: output size of the resampling (unturned) for a larger side of 800.
void preview_size(const Edits &e, int *nx, int *ny)
{
    const bool quarter = e.rotation == 90 || e.rotation == 270;
    const double a = quarter ? e.crop_height : e.crop_width, b = quarter ? e.crop_width : e.crop_height;
    const double s = std::max(a / kMaxdim, b / kMaxdim);
    const int wdisp = static_cast<int>(a / s + 0.5), hdisp = static_cast<int>(b / s + 0.5);
    *nx = quarter ? hdisp : wdisp;
    *ny = quarter ? wdisp : hdisp;
}

void preview(BMPIMAGE *view, const BMPIMAGE *src, const Edits &e)
{
    int nx, ny;
    preview_size(e, &nx, &ny);
    bmp_resample(view, src, e.crop_x, e.crop_y, e.crop_x + e.crop_width, e.crop_y + e.crop_height, nx, ny);
    if (view->bpp < 24) bmp_promote_to_24(view);
    if (e.rotation != 0) bmp_rotate_right_angle(view, e.rotation);
    if (e.gamma > 0 && e.gamma != 1) bmp_gamma_correct(view, view, e.gamma);
    if (e.contrast != 1) bmp_contrast_adjust(view, view, e.contrast);
}

const Edits kCropped = {300, 200, 5400, 3600, 90, 1.4, 1.3};
const Edits kWhole = {0, 0, kWidth, kHeight, 0, 1.4, 1.3};

// Work memory of the resampler beside the whole intermediate picture of one channel
// (output width x max(output height, source height) doubles).
void memory_counters(benchmark::State &state, const BMPIMAGE *src, const Edits &e)
{
    int nx, ny;
    preview_size(e, &nx, &ny);
    const double work = static_cast<double>(bmp_resample_work_size(
        src, e.crop_x, e.crop_y, e.crop_x + e.crop_width, e.crop_y + e.crop_height, nx, ny));
    const double whole = 8.0 * nx * std::max(ny, src->height);
    state.counters["resample_work_bytes"] = work;
    state.counters["intermediate_bytes"] = whole;
    state.counters["work_share"] = work / whole;
    state.counters["megapixels"] = src->width * static_cast<double>(src->height) / 1e6;
}

void BM_PreviewChain(benchmark::State &state, Edits e)
{
    Pic view;
    for (auto _ : state) {
        preview(view.get(), photo(), e);
        benchmark::DoNotOptimize(view.b.data);
    }
    memory_counters(state, photo(), e);
}
BENCHMARK_CAPTURE(BM_PreviewChain, crop_turn_90, kCropped)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PreviewChain, whole_photo, kWhole)->Unit(benchmark::kMillisecond);

void BM_Resample(benchmark::State &state)
{
    Pic view;
    for (auto _ : state) {
        bmp_resample(view.get(), photo(), 0, 0, kWidth, kHeight, 800, 533);
        benchmark::DoNotOptimize(view.b.data);
    }
    memory_counters(state, photo(), kWhole);
}
BENCHMARK(BM_Resample)->Unit(benchmark::kMillisecond);

// The steps after the resampling, on an 800 x 533 preview.
void BM_PreviewSteps(benchmark::State &state)
{
    Pic view;
    bmp_resample(view.get(), photo(), 0, 0, kWidth, kHeight, 800, 533);
    for (auto _ : state) {
        bmp_rotate_right_angle(view.get(), 90);
        bmp_gamma_correct(view.get(), view.get(), 1.4);
        bmp_contrast_adjust(view.get(), view.get(), 1.3);
        benchmark::DoNotOptimize(view.b.data);
    }
}
BENCHMARK(BM_PreviewSteps)->Unit(benchmark::kMillisecond);

// A quarter turn of the full photo, as applying stored edits does it.
void BM_TurnFullPhoto(benchmark::State &state)
{
    Pic pic;
    bmp_copy(pic.get(), photo());
    for (auto _ : state) {
        bmp_rotate_90(pic.get());
        benchmark::DoNotOptimize(pic.b.data);
    }
}
BENCHMARK(BM_TurnFullPhoto)->Unit(benchmark::kMillisecond);

// Reading the PPM from disk first, as the outside programs must.
void BM_PreviewChainFromPpm(benchmark::State &state, std::string path)
{
    Pic pic, view;
    for (auto _ : state) {
        if (!read_ppm(path, pic.get())) {
            state.SkipWithError("can't read the PPM");
            break;
        }
        preview(view.get(), pic.get(), kWhole);
        benchmark::DoNotOptimize(view.b.data);
    }
}

} // namespace

int main(int argc, char **argv)
{
    std::vector<char *> args;
    std::string ppm;
    for (int i = 0; i < argc; i++) {
        if (std::strncmp(argv[i], "--write-ppm=", 12) == 0) {
            if (!write_ppm(argv[i] + 12, photo())) {
                std::fprintf(stderr, "preview_bench: can't write %s\n", argv[i] + 12);
                return 1;
            }
            return 0;
        }
        if (std::strncmp(argv[i], "--ppm=", 6) == 0)
            ppm = argv[i] + 6;
        else
            args.push_back(argv[i]);
    }
    if (!ppm.empty())
        benchmark::RegisterBenchmark("BM_PreviewChainFromPpm/whole_photo", BM_PreviewChainFromPpm, ppm)
            ->Unit(benchmark::kMillisecond);
    int n = static_cast<int>(args.size());
    benchmark::Initialize(&n, args.data());
    if (benchmark::ReportUnrecognizedArguments(n, args.data())) return 1;
    photo(); // made once, before any timing
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

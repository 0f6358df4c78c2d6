// Decoding a 24-megapixel photo into each record layout.
//
//   jpeg_decode_bench --make-photo PATH   writes the photo (6000 x 4000, quality 90) and ends
//   jpeg_decode_bench [benchmark flags]   decodes $KADREX_BENCH_PHOTO, or a photo made in a
//                                         temporary folder when that is not set
//
// bench/run-jpeg-bench.sh runs it beside djpeg on the same file.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "bmp/bmp_jpeg.h"
#include "support/testutil.h"

namespace {

constexpr int photo_width = 6000, photo_height = 4000;

// Smooth random relief: bilinear interpolation over a grid of random values `step` apart.
class ValueNoise {
public:
    ValueNoise(int width, int height, int step, std::mt19937 &rng) : step_(step), cols_(width / step + 2)
    {
        std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
        grid_.resize(static_cast<size_t>(cols_) * static_cast<size_t>(height / step + 2));
        for (float &v : grid_) v = dist(rng);
    }
    float at(int x, int y) const
    {
        const int gx = x / step_, gy = y / step_;
        const float fx = static_cast<float>(x % step_) / static_cast<float>(step_);
        const float fy = static_cast<float>(y % step_) / static_cast<float>(step_);
        const float *r0 = &grid_[static_cast<size_t>(gy) * static_cast<size_t>(cols_) + static_cast<size_t>(gx)];
        const float *r1 = r0 + cols_;
        const float top = r0[0] + (r0[1] - r0[0]) * fx, bottom = r1[0] + (r1[1] - r1[0]) * fx;
        return top + (bottom - top) * fy;
    }

private:
    int step_, cols_;
    std::vector<float> grid_;
};

// A picture with what photos have: a sky gradient over textured ground, objects with hard
// and soft edges, fine detail at several scales and sensor noise.
std::vector<unsigned char> make_photo_pixels(int width, int height)
{
    std::mt19937 rng(20110709);
    std::vector<unsigned char> rgb(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
    std::vector<float> base(rgb.size());
    const ValueNoise horizon(width, 1, 400, rng);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            float *p = &base[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3];
            const float t = static_cast<float>(y) / static_cast<float>(height);
            if (static_cast<float>(y) < static_cast<float>(height) * (0.4f + 0.08f * horizon.at(x, 0))) {
                p[0] = 110 + 90 * t, p[1] = 150 + 70 * t, p[2] = 235 - 20 * t; // sky
            } else {
                p[0] = 95 - 30 * t, p[1] = 120 - 20 * t, p[2] = 60 - 10 * t; // ground
            }
        }
    std::uniform_int_distribution<int> px(0, width - 1), py(height / 4, height - 1), radius(60, 700), colour(20, 235);
    for (int k = 0; k < 80; ++k) {
        const int cx = px(rng), cy = py(rng), rx = radius(rng), ry = radius(rng);
        const float c[3] = {static_cast<float>(colour(rng)), static_cast<float>(colour(rng)),
                            static_cast<float>(colour(rng))};
        const float soft = (k % 3 == 0) ? 0.25f : 0.03f; // some objects blurred, some sharp
        for (int y = std::max(0, cy - ry); y < std::min(height, cy + ry); ++y)
            for (int x = std::max(0, cx - rx); x < std::min(width, cx + rx); ++x) {
                const float dx = static_cast<float>(x - cx) / static_cast<float>(rx);
                const float dy = static_cast<float>(y - cy) / static_cast<float>(ry);
                const float d = std::sqrt(dx * dx + dy * dy);
                if (d >= 1.0f) continue;
                const float a = std::min(1.0f, (1.0f - d) / soft);
                float *p = &base[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3];
                for (int i = 0; i < 3; ++i) p[i] += (c[i] - p[i]) * a;
            }
    }
    const ValueNoise fine(width, height, 2, rng), small(width, height, 5, rng), mid(width, height, 23, rng),
        large(width, height, 173, rng);
    uint32_t state = 12345;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const float texture = 24 * fine.at(x, y) + 18 * small.at(x, y) + 14 * mid.at(x, y) + 20 * large.at(x, y);
            const size_t at = (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3;
            for (int i = 0; i < 3; ++i) {
                state ^= state << 13, state ^= state >> 17, state ^= state << 5;
                const float noise = static_cast<float>(state % 13) - 6.0f;
                const float v = base[at + static_cast<size_t>(i)] * (1.0f + texture / 160.0f) + noise;
                rgb[at + static_cast<size_t>(i)] = static_cast<unsigned char>(std::clamp(v, 0.0f, 255.0f));
            }
        }
    return rgb;
}

bool write_photo(const std::string &path)
{
    const std::vector<unsigned char> rgb = make_photo_pixels(photo_width, photo_height);
    constexpr size_t row_bytes = size_t{photo_width} * 3;
    kt::JpegDesc desc;
    desc.width = photo_width;
    desc.height = photo_height;
    desc.quality = 90;
    desc.rows = [&rgb](int y, unsigned char *row) { std::memcpy(row, &rgb[static_cast<size_t>(y) * row_bytes], row_bytes); };
    return kt::make_jpeg(path, desc);
}

std::string photo_path;

int decode_once(BMPIMAGE *bmp)
{
    FILE *fp = std::fopen(photo_path.c_str(), "rb");
    if (fp == nullptr) return -1;
    int status = bmp_read_jpeg_stream(bmp, fp);
    std::fclose(fp);
    return status;
}

// One decode (opening the file included) per iteration into a record kept across iterations,
// as the program keeps its working bitmap from picture to picture: its buffer is made by an
// untimed first decode.
void decode(benchmark::State &state, int type)
{
    BMPIMAGE bmp;
    bmp_init(&bmp);
    bmp_set_type(&bmp, type);
    if (decode_once(&bmp) != 0) state.SkipWithError("decoding failed");
    for (auto _ : state) {
        if (decode_once(&bmp) != 0) {
            state.SkipWithError("decoding failed");
            break;
        }
        benchmark::DoNotOptimize(bmp.data);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t{photo_width} * photo_height);
    bmp_free(&bmp);
}

// The first picture of a run: a fresh record each time, so its buffer is obtained (and its
// pages touched for the first time) within the timing, as djpeg has to.
void decode_fresh(benchmark::State &state, int type)
{
    for (auto _ : state) {
        BMPIMAGE bmp;
        bmp_init(&bmp);
        bmp_set_type(&bmp, type);
        int status = decode_once(&bmp);
        benchmark::DoNotOptimize(bmp.data);
        benchmark::ClobberMemory();
        bmp_free(&bmp);
        if (status != 0) {
            state.SkipWithError("decoding failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * int64_t{photo_width} * photo_height);
}

} // namespace

BENCHMARK_CAPTURE(decode, windib, BMP_TYPE_WINDIB)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK_CAPTURE(decode, topdown, BMP_TYPE_TOPDOWN)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK_CAPTURE(decode_fresh, windib, BMP_TYPE_WINDIB)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

int main(int argc, char **argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--make-photo") == 0) return write_photo(argv[2]) ? 0 : 1;

    std::optional<kt::TempDir> made_folder;
    if (const char *given = std::getenv("KADREX_BENCH_PHOTO")) {
        photo_path = given;
    } else {
        made_folder.emplace();
        photo_path = made_folder->file("photo.jpg");
        if (!write_photo(photo_path)) return 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

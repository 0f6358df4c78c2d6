// What showing a photo in the display's colours costs: a 24-megapixel JPEG with an Adobe RGB
// (1998) profile read and fitted to a 1920 x 1080 screen as the slideshow reads it (decoded at
// the DCT scale the screen needs, the edits applied, resampled), beside the conversion of the
// fitted picture from its profile to sRGB (the transform kept, as it is from one picture to the
// next); and the conversion of the whole 24 megapixels, as kadrex-export --srgb and the album's
// full-size copies make it.
//
//   colour_bench --photo=FILE [benchmark flags]    FILE: the JPEG with its profile
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "bmp/bmp.h"
#include "colour/colour_convert.h"
#include "colour/colour_profile.h"
#include "picinfo/picinfo.h"
#include "picinfo/picinfo_fitted.h"

namespace {

std::string photo;

void read_fitted(BMPIMAGE *out)
{
    PICINFO pic;
    pic.path = photo;
    pic.name = "photo.jpg";
    int skipped = 0;
    if (picinfo_read_fitted(&pic, out, 1920, 1080, 1, 1, &skipped, nullptr) != 0) std::abort();
}

void BM_ReadFitted(benchmark::State &state)
{
    for (auto _ : state) {
        BmpRecord out;
        read_fitted(&out.bmp);
        benchmark::DoNotOptimize(out.bmp.data);
    }
}
BENCHMARK(BM_ReadFitted)->Unit(benchmark::kMillisecond);

void BM_ConvertFitted(benchmark::State &state)
{
    BmpRecord fitted, work;
    read_fitted(&fitted.bmp);
    const ColourSource source = colour_source_of_file(photo.c_str());
    ColourTransforms cache;
    std::string warning;
    for (auto _ : state) {
        state.PauseTiming();
        bmp_copy(&work.bmp, &fitted.bmp);
        state.ResumeTiming();
        if (colour_convert(&cache, source.icc, {}, &work.bmp, &warning, static_cast<int>(state.range(0))) !=
            COLOUR_CONVERTED)
            std::abort();
    }
    state.counters["pixels"] = double(fitted.bmp.width) * fitted.bmp.height;
}
// One band, and the bands the slideshow uses (up to 4, by the processors).
BENCHMARK(BM_ConvertFitted)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

void BM_ReadProfile(benchmark::State &state)
{
    for (auto _ : state) benchmark::DoNotOptimize(colour_source_of_file(photo.c_str()).icc.size());
}
BENCHMARK(BM_ReadProfile)->Unit(benchmark::kMicrosecond);

void BM_ConvertFull(benchmark::State &state)
{
    const ColourSource source = colour_source_of_file(photo.c_str());
    BmpRecord full;
    bmp_set_picture(&full.bmp, 6000, 4000, false);
    if (!bmp_alloc(&full.bmp)) std::abort();
    const size_t bytes = size_t{6000} * 3 * 4000;
    for (size_t i = 0; i < bytes; ++i) full.bmp.data[i] = static_cast<unsigned char>((i * 2654435761u) >> 24);
    ColourTransforms cache;
    std::string warning;
    for (auto _ : state)
        if (colour_convert(&cache, source.icc, {}, &full.bmp, &warning) != COLOUR_CONVERTED) std::abort();
}
BENCHMARK(BM_ConvertFull)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--photo=", 8) == 0) photo = argv[i] + 8;
    if (photo.empty()) {
        std::fprintf(stderr, "usage: colour_bench --photo=FILE [benchmark flags]\n");
        return 2;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}

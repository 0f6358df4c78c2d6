// Decoding a phone-sized HEIC photo (12 megapixels, made by bench/run-heif-bench.sh with convert
// and heif-enc) as the programs do, beside libheif decoding the same file alone.
//
//   KADREX_BENCH_HEIC=photo.heic heif_decode_bench [benchmark flags]
//
//   libheif_decode      the peer: the file read by libheif, its primary image decoded to
//                       interleaved 8-bit RGB (heif_decode_image with the default options), as
//                       heif-convert decodes before it writes its PNG;
//   read/windib         ours: the picture read through the table of formats (bmp_read) into the
//                       bottom-up B, G, R record the editing window shows, kept across runs as
//                       the program keeps its working bitmap;
//   read_quiet/fresh    ours as the editing loop prepares the next picture ahead: the table's
//                       quiet decoding from an open file into a fresh record each time.
// Each iteration opens the file afresh.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <libheif/heif.h>

#include "bmp/bmp.h"
#include "decode/bmp_read.h"
#include "decode/picture_formats.h"

namespace {

std::string photo_path;

// libheif alone: one decoding of the file's primary image to interleaved RGB; false when it failed.
bool libheif_decode_once()
{
    heif_context *ctx = heif_context_alloc();
    if (ctx == nullptr) return false;
    bool ok = false;
    heif_image_handle *handle = nullptr;
    if (heif_context_read_from_file(ctx, photo_path.c_str(), nullptr).code == heif_error_Ok &&
        heif_context_get_primary_image_handle(ctx, &handle).code == heif_error_Ok) {
        heif_decoding_options *options = heif_decoding_options_alloc();
        heif_image *img = nullptr;
        if (heif_decode_image(handle, &img, heif_colorspace_RGB, heif_chroma_interleaved_RGB, options).code ==
            heif_error_Ok) {
            int stride = 0;
            const uint8_t *pixels = heif_image_get_plane_readonly(img, heif_channel_interleaved, &stride);
            benchmark::DoNotOptimize(pixels);
            ok = pixels != nullptr;
            heif_image_release(img);
        }
        heif_decoding_options_free(options);
        heif_image_handle_release(handle);
    }
    heif_context_free(ctx);
    return ok;
}

void libheif_decode(benchmark::State &state)
{
    for (auto _ : state) {
        if (!libheif_decode_once()) {
            state.SkipWithError("libheif could not decode the photo");
            break;
        }
        benchmark::ClobberMemory();
    }
}

void read(benchmark::State &state, int type)
{
    BMPIMAGE bmp;
    bmp_init(&bmp);
    bmp_set_type(&bmp, type);
    if (bmp_read(&bmp, photo_path.c_str(), nullptr) != 0) state.SkipWithError("decoding failed");
    for (auto _ : state) {
        if (bmp_read(&bmp, photo_path.c_str(), nullptr) != 0) {
            state.SkipWithError("decoding failed");
            break;
        }
        benchmark::DoNotOptimize(bmp.data);
        benchmark::ClobberMemory();
    }
    bmp_free(&bmp);
}

void read_quiet(benchmark::State &state, int type)
{
    const PictureFormat *format = decode_format_for_name(photo_path);
    if (format == nullptr || format->read_quiet == nullptr) {
        state.SkipWithError("the format has no quiet decoding");
        return;
    }
    for (auto _ : state) {
        BMPIMAGE bmp;
        bmp_init(&bmp);
        bmp_set_type(&bmp, type);
        FILE *fp = std::fopen(photo_path.c_str(), "rb");
        const int status = fp ? format->read_quiet(&bmp, fp, 8) : -1;
        if (fp) std::fclose(fp);
        benchmark::DoNotOptimize(bmp.data);
        benchmark::ClobberMemory();
        bmp_free(&bmp);
        if (status != 0) {
            state.SkipWithError("decoding failed");
            break;
        }
    }
}

} // namespace

BENCHMARK(libheif_decode)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK_CAPTURE(read, windib, BMP_TYPE_WINDIB)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK_CAPTURE(read_quiet, fresh, BMP_TYPE_WINDIB)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

int main(int argc, char **argv)
{
    const char *given = std::getenv("KADREX_BENCH_HEIC");
    if (given == nullptr || *given == '\0') {
        std::fprintf(stderr, "heif_decode_bench: set KADREX_BENCH_HEIC to a HEIC photo (bench/run-heif-bench.sh)\n");
        return 2;
    }
    photo_path = given;
    heif_init(nullptr);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    heif_deinit();
    return 0;
}

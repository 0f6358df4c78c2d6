// Converting one 800 x 600 frame of B, G, R rows into the X server's image format, as the
// window does for every paint: the common 32-bit B, G, R, 0 layout (copied directly) and
// the general path (24 bits per pixel, most significant byte first), and palette rows.
#include <benchmark/benchmark.h>

#include <vector>

#include "platform/x11_pixels.h"

namespace {

constexpr int kWidth = 800, kHeight = 600;

void convert_frame(benchmark::State &state, int bits_per_pixel, int msb_first, bool palette_rows)
{
    X11PIXFMT fmt;
    if (!x11px_init(&fmt, 24, bits_per_pixel, msb_first, 0xFF0000, 0xFF00, 0xFF)) {
        state.SkipWithError("format refused");
        return;
    }
    std::vector<unsigned char> src(static_cast<size_t>(kWidth) * kHeight * 3);
    for (size_t i = 0; i < src.size(); i++) src[i] = static_cast<unsigned char>(i * 7);
    unsigned char palette[256][4];
    for (int i = 0; i < 256; i++) palette[i][0] = palette[i][1] = palette[i][2] = static_cast<unsigned char>(i);
    const size_t line = static_cast<size_t>(kWidth) * static_cast<size_t>(fmt.bytes_per_pixel);
    std::vector<unsigned char> dst(line * kHeight);
    for (auto _ : state) {
        for (int y = 0; y < kHeight; y++) {
            if (palette_rows)
                x11px_put_index(&fmt, &dst[static_cast<size_t>(y) * line], &src[static_cast<size_t>(y) * kWidth], kWidth, palette);
            else
                x11px_put_bgr(&fmt, &dst[static_cast<size_t>(y) * line], &src[static_cast<size_t>(y) * kWidth * 3], kWidth);
        }
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
}

void BM_Frame32Bgrx(benchmark::State &state) { convert_frame(state, 32, 0, false); }
void BM_Frame24Msb(benchmark::State &state) { convert_frame(state, 24, 1, false); }
void BM_Frame32Palette(benchmark::State &state) { convert_frame(state, 32, 0, true); }
BENCHMARK(BM_Frame32Bgrx)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Frame24Msb)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Frame32Palette)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

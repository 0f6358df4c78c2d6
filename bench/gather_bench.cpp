// Gathering and ordering a folder of photos as the programs do before showing or writing any:
// the names a wildcard stands for (with their file dates), each picture's record read without
// decoding (its date taken from the EXIF block, its size from the file's header, its side file),
// then the date order. On the same pictures as JPEG and as HEIC, in the same run.
//
//   KADREX_BENCH_JPEGS=folder KADREX_BENCH_HEICS=folder gather_bench [benchmark flags]
//
// Each folder holds the same pictures (photo0000.jpg ... and photo0000.heic ...), made by
// bench/run-gather-bench.sh: their dates taken follow their names, their file dates the other
// way, so the order shows that every date taken was read. Beside them, the peer: libheif
// opening each HEIC file for its primary image's size and Exif item (what the HEIC reading
// cost before it read the boxes itself, twice a picture). The counter us_per_picture is one
// run's time divided by the number of pictures.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bmp/bmp.h"
#include "codecs/codecs_heif.h"
#include "gather/picture_names.h"
#include "picinfo/date_sort.h"
#include "picinfo/picinfo_read.h"

namespace {

std::string folder_or_exit(const char *variable)
{
    const char *dir = std::getenv(variable);
    if (dir == nullptr || *dir == '\0') {
        std::fprintf(stderr, "gather_bench: set %s to a folder of photos (bench/run-gather-bench.sh)\n", variable);
        std::exit(2);
    }
    return dir;
}

// One gathering of `pattern`: the count, the records, each read without decoding, the order.
// The number of pictures read, or -1 when one could not be read.
int gather(const std::string &pattern, std::vector<PICINFO> *pics)
{
    int count = 0;
    cmdline_add_pictures(pattern.c_str(), &count, 0, nullptr, GatherFolders::picture_files);
    pics->assign(static_cast<size_t>(count), PICINFO{});
    int stored = 0;
    cmdline_add_pictures(pattern.c_str(), &stored, count, pics->data(), GatherFolders::picture_files);
    for (int i = 0; i < stored; ++i) {
        BmpRecord info;
        if (picinfo_read(&(*pics)[static_cast<size_t>(i)], info.get(), PICINFO_READ_INFO, nullptr) != PICINFO_READ_OK)
            return -1;
    }
    picinfo_date_sort(pics->data(), stored);
    return stored;
}

void set_counters(benchmark::State &state, int n)
{
    state.counters["pictures"] = n;
    state.counters["us_per_picture"] =
        benchmark::Counter(n * 1e-6, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void run(benchmark::State &state, const char *variable, const char *extension)
{
    const std::string pattern = folder_or_exit(variable) + "/*." + extension;
    std::vector<PICINFO> pics;
    int n = 0;
    for (auto _ : state) {
        n = gather(pattern, &pics);
        if (n <= 0) {
            state.SkipWithError("a picture could not be read, or none was found");
            return;
        }
        benchmark::DoNotOptimize(pics.data());
    }
    // The oldest by date taken is the first by name; by its file date it is the last.
    const std::string first = pics.front().name;
    if (first != std::string("photo0000.") + extension) {
        state.SkipWithError(("not in the order of the dates taken: " + first + " first").c_str());
        return;
    }
    set_counters(state, n);
}

void BM_gather_jpeg(benchmark::State &state) { run(state, "KADREX_BENCH_JPEGS", "jpg"); }
void BM_gather_heic(benchmark::State &state) { run(state, "KADREX_BENCH_HEICS", "heic"); }

// The peer: libheif opening every HEIC file of the folder (its boxes, the primary image, its
// size and Exif item), as codecs_heif_probe does.
void BM_libheif_open_heic(benchmark::State &state)
{
    const std::string pattern = folder_or_exit("KADREX_BENCH_HEICS") + "/*.heic";
    std::vector<PICINFO> pics;
    int count = 0;
    cmdline_add_pictures(pattern.c_str(), &count, 0, nullptr, GatherFolders::picture_files);
    pics.assign(static_cast<size_t>(count), PICINFO{});
    int stored = 0;
    cmdline_add_pictures(pattern.c_str(), &stored, count, pics.data(), GatherFolders::picture_files);
    for (auto _ : state) {
        for (int i = 0; i < stored; ++i) {
            CodecsInfo info;
            CodecsMeta meta;
            if (codecs_heif_probe(pics[static_cast<size_t>(i)].path.c_str(), &info, &meta, nullptr) != CODECS_OK || meta.exif.empty()) {
                state.SkipWithError("libheif could not open a picture, or it has no Exif item");
                return;
            }
        }
    }
    set_counters(state, stored);
}

BENCHMARK(BM_gather_jpeg)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_gather_heic)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_libheif_open_heic)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();

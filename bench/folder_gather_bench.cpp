// Gathering the pictures of one large folder, as the programs do it before anything else.
//
//   KADREX_BENCH_FOLDER=folder folder_gather_bench [benchmark flags]
//
// Without KADREX_BENCH_FOLDER a folder of 10,000 small files ("s00000.jpg" ...) dated a
// second apart is made under $TMPDIR (or /tmp) and removed at the end. BM_kadrex_gather is
// kadrex's two passes over the folder's name (counting, then filling the records with names
// and dates); BM_show_gather is kadrex-show's gathering of the same folder into date order
// (with TZ set as kadrex-show sets it).
// bench/run-show-bench.sh runs it beside the start-up of kadrex-show and feh.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <vector>

#include "gather/picture_names.h"
#include "picinfo/picinfo.h"
#include "show/show_order.h"
#include "support/testutil.h"

namespace {

constexpr int kFiles = 10000;

std::string folder;

bool make_folder(const std::string &dir)
{
    for (int i = 0; i < kFiles; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/s%05d.jpg", i);
        const std::string path = dir + name;
        std::FILE *f = std::fopen(path.c_str(), "wb");
        if (!f) return false;
        std::fputs("\xFF\xD8\xFF\xE0", f);
        std::fclose(f);
        const timespec t[2] = {{1300000000 + i, 0}, {1300000000 + i, 0}};
        if (utimensat(AT_FDCWD, path.c_str(), t, 0) != 0) return false;
    }
    return true;
}

void BM_kadrex_gather(benchmark::State &state)
{
    int stored = 0;
    for (auto _ : state) {
        int total = 0;
        cmdline_add_pictures(folder.c_str(), &total, 0, nullptr);
        std::unique_ptr<PICINFO[]> pics(new PICINFO[static_cast<size_t>(total > 0 ? total : 1)]);
        stored = 0;
        cmdline_add_pictures(folder.c_str(), &stored, total, pics.get());
        benchmark::DoNotOptimize(pics.get());
    }
    state.counters["pictures"] = stored;
}

// kadrex-show gathers with TZ naming the zone file when it is not set (the file is then not
// looked at again for each date); kadrex and the others gather with the environment as it is.
void BM_show_gather(benchmark::State &state)
{
    const bool tz_set = std::getenv("TZ") != nullptr;
    if (!tz_set) setenv("TZ", ":/etc/localtime", 1);
    size_t got = 0;
    for (auto _ : state) {
        const std::vector<ShowEntry> entries = show_gather({folder}, false, nullptr);
        got = entries.size();
        benchmark::DoNotOptimize(entries.data());
    }
    state.counters["pictures"] = static_cast<double>(got);
    if (!tz_set) unsetenv("TZ");
}

} // namespace

BENCHMARK(BM_kadrex_gather)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_show_gather)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();

int main(int argc, char **argv)
{
    std::optional<kt::TempDir> made;
    if (const char *given = std::getenv("KADREX_BENCH_FOLDER"); given && *given) {
        folder = given;
    } else {
        made.emplace();
        folder = made->path();
        if (!make_folder(folder)) return 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// The whole editing run over a folder of 50 photos of 24 megapixels, each window ended at once
// with "n": per picture the announcement, both readings (the second decodes the photo), the
// window with its first rendering, and the rewrite of the file with its edit comment.
//
//   KADREX_BENCH_PHOTO=photo.jpg loop_bench [benchmark flags]
//
// The photo (made by `jpeg_decode_bench --make-photo`) is copied 50 times into a folder under
// $TMPDIR (or /tmp), each copy with its own file time. The run goes through edit_pictures in
// this process with the in-memory window; its console output goes to /dev/null. The counter
// s_per_picture is the time of one run divided by 50. A second benchmark runs the same loop
// with no window at all (the caption prompt reads an empty input), to show the window's share.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/time.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "kadrex/cmdline.h"
#include "kadrex/edit_loop.h"
#include "edit/crop_geometry.h"
#include "picinfo/date_sort.h"
#include "support/mem_window.h"
#include "support/testutil.h"

namespace {

constexpr int kPictures = 50;

// The photo named by KADREX_BENCH_PHOTO; the benchmark ends when there is none.
std::string photo_or_exit()
{
    const char *photo = std::getenv("KADREX_BENCH_PHOTO");
    if (photo == nullptr || *photo == '\0') {
        std::fprintf(stderr, "loop_bench: set KADREX_BENCH_PHOTO to a photo (jpeg_decode_bench --make-photo)\n");
        std::exit(2);
    }
    return photo;
}

struct Folder {
    std::string photo = photo_or_exit();
    kt::TempDir temp;
    std::string dir = temp.path();
    std::vector<PICINFO> pics;

    Folder()
    {
        for (int i = 0; i < kPictures; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "photo%02d.jpg", i);
            const std::string path = dir + "/" + name;
            std::filesystem::copy_file(photo, path);
            timeval tv[2] = {{1300000000 + i * 60, 0}, {1300000000 + i * 60, 0}};
            utimes(path.c_str(), tv);
        }
        // The picture list as the command line makes it.
        std::string folder = dir;
        char *argv[] = {const_cast<char *>("kadrex"), folder.data(), nullptr};
        int count = 0, start = 0, maxdim = KADREX_MAXDIM_DEFAULT;
        double ar = -1.0;
        parse_cmdline(2, argv, &count, &start, &maxdim, &ar, nullptr);
        pics.resize(static_cast<size_t>(count));
        parse_cmdline(2, argv, &count, &start, &maxdim, &ar, pics.data());
        pics.resize(static_cast<size_t>(count));
        picinfo_date_sort(pics.data(), count);
        if (count != kPictures) std::abort();
    }
};

Folder &folder()
{
    static Folder f;
    return f;
}

// Standard input, output and error on /dev/null for the length of a scope (the colour layer
// notes every colour change on standard error when the output is not a terminal).
class Quiet {
public:
    Quiet()
    {
        std::fflush(stdout);
        std::fflush(stderr);
        out_ = dup(1);
        err_ = dup(2);
        int null_fd = open("/dev/null", O_RDWR);
        dup2(null_fd, 1);
        dup2(null_fd, 2);
        close(null_fd);
        std::freopen("/dev/null", "r", stdin);
    }
    ~Quiet()
    {
        std::fflush(stdout);
        std::fflush(stderr);
        dup2(out_, 1);
        dup2(err_, 2);
        close(out_);
        close(err_);
    }

private:
    int out_, err_;
};

void run_loop(benchmark::State &state, bool window)
{
    Folder &f = folder();
    MemWindowScript script;
    script.refuse_window = !window;
    mem_window_install(&script);
    for (auto _ : state) {
        script.events.clear();
        for (int i = 0; i < kPictures; ++i) script.events.push_back(MemEvent::key('n'));
        Quiet quiet;
        edit_pictures(f.pics.data(), kPictures, 0, KADREX_MAXDIM_DEFAULT, -1.0);
    }
    mem_window_install(nullptr);
    if (window && script.ran_dry) state.SkipWithError("a window was not ended by its key");
    state.counters["s_per_picture"] =
        benchmark::Counter(kPictures, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The time from the key that ends one window to the next window's first event (its first
// rendering and paint done), over the first 20 pictures, each window left open for 400 ms
// first as a user looking at it would: the median of the 19 changes, in the counter
// next_window_ms.
void BM_next_window_after_key(benchmark::State &state)
{
    constexpr int kShown = 20;
    Folder &f = folder();
    MemWindowScript script;
    mem_window_install(&script);
    std::vector<double> gaps;
    for (auto _ : state) {
        using Clock = std::chrono::steady_clock;
        Clock::time_point key_time{};
        bool have_key = false;
        script.events.clear();
        for (int i = 0; i < kShown; ++i) {
            script.events.push_back(MemEvent::at([&](MemWindow &) {
                if (have_key)
                    gaps.push_back(std::chrono::duration<double, std::milli>(Clock::now() - key_time).count());
                std::this_thread::sleep_for(std::chrono::milliseconds(400));
                key_time = Clock::now();
                have_key = true;
            }));
            script.events.push_back(MemEvent::key('n'));
        }
        Quiet quiet;
        edit_pictures(f.pics.data(), kShown, 0, KADREX_MAXDIM_DEFAULT, -1.0);
    }
    mem_window_install(nullptr);
    if (script.ran_dry) state.SkipWithError("a window was not ended by its key");
    std::sort(gaps.begin(), gaps.end());
    state.counters["next_window_ms"] = gaps.empty() ? 0.0 : gaps[gaps.size() / 2];
}

void BM_run_window_n(benchmark::State &state) { run_loop(state, true); }
void BM_run_no_window(benchmark::State &state) { run_loop(state, false); }

BENCHMARK(BM_run_window_n)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_run_no_window)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_next_window_after_key)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace

BENCHMARK_MAIN();

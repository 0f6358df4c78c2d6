// Rewriting the comment of a large JPEG against copying the same file with cp.
//
// The picture (about 20 MB of real scan data, noise compressed at quality 98) is made once in
// a folder under $TMPDIR (or /tmp). The temporary folder for the rewrite is the picture's own
// file system (argument 0) or /dev/shm (argument 1, another file system: the new file is then
// copied next to the picture). cp runs as a process, as a user would run it; the rewrite also
// flushes the new file to disk, so cp is measured with and without a following fsync.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "picinfo/jpeg_comments.h"
#include "support/testutil.h"

extern char **environ;

namespace {

struct Fixture {
    kt::TempDir dir;
    kt::TempDir shm{std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : dir.path()};
    std::string picture = dir.file("big.jpg"), copy = dir.file("copy.jpg"), temp_same = dir.file("temp"),
                temp_other = shm.path();

    Fixture()
    {
        std::filesystem::create_directory(temp_same);
        make_picture();
    }

    // Noise compresses badly: 4200 x 3200 pixels at quality 98 give about 21 MB.
    void make_picture() const
    {
        kt::JpegDesc desc;
        desc.width = 4200;
        desc.height = 3200;
        desc.quality = 98;
        desc.markers = {{0xFE, "a first comment"}};
        std::mt19937 rng(7);
        desc.rows = [&rng](int, unsigned char *row) {
            for (size_t i = 0; i < 4200 * 3; ++i) row[i] = static_cast<unsigned char>(rng());
        };
        if (!kt::make_jpeg(picture, desc)) std::abort();
    }
};

Fixture &fixture()
{
    static Fixture f;
    return f;
}

int64_t picture_size()
{
    struct stat st;
    return ::stat(fixture().picture.c_str(), &st) == 0 ? st.st_size : 0;
}

void BM_RewriteComment(benchmark::State &state)
{
    Fixture &f = fixture();
    ::setenv("TEMP", (state.range(0) ? f.temp_other : f.temp_same).c_str(), 1);
    int n = 0;
    for (auto _ : state) {
        std::string text = "Date: 7-09-2011\nTime: 2:05pm\nRewrite " + std::to_string(n++) + "\n";
        if (bmp_jpeg_set_comments(f.picture.c_str(), text.c_str(), stderr) != 0) {
            state.SkipWithError("rewrite failed");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * picture_size());
    state.counters["file_MB"] = static_cast<double>(picture_size()) / 1e6;
    state.SetLabel(state.range(0) ? "temporary folder on /dev/shm" : "temporary folder on the picture's file system");
}
BENCHMARK(BM_RewriteComment)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

void BM_CpCommand(benchmark::State &state)
{
    Fixture &f = fixture();
    const char *argv[] = {"cp", f.picture.c_str(), f.copy.c_str(), nullptr};
    for (auto _ : state) {
        pid_t pid;
        if (posix_spawnp(&pid, "cp", nullptr, nullptr, const_cast<char **>(argv), environ) != 0) std::abort();
        int status;
        ::waitpid(pid, &status, 0);
        if (state.range(0)) {
            int fd = ::open(f.copy.c_str(), O_RDONLY);
            ::fsync(fd);
            ::close(fd);
        }
        ::unlink(f.copy.c_str());
    }
    state.SetBytesProcessed(state.iterations() * picture_size());
    state.SetLabel(state.range(0) ? "cp, then fsync of the copy" : "cp");
}
BENCHMARK(BM_CpCommand)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

} // namespace

BENCHMARK_MAIN();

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

#include <jpeglib.h>

#include "picinfo/jpeg_comments.h"

extern char **environ;

namespace {

struct Fixture {
    std::string dir, picture, copy, temp_same, temp_other;

    Fixture()
    {
        const char *base = std::getenv("TMPDIR");
        std::string templ = std::string(base && *base ? base : "/tmp") + "/kadrex-bench-XXXXXX";
        std::vector<char> buf(templ.begin(), templ.end());
        buf.push_back('\0');
        if (!mkdtemp(buf.data())) std::abort();
        dir = buf.data();
        picture = dir + "/big.jpg";
        copy = dir + "/copy.jpg";
        temp_same = dir + "/temp";
        std::filesystem::create_directory(temp_same);
        char shm[] = "/dev/shm/kadrex-bench-XXXXXX";
        temp_other = mkdtemp(shm) ? shm : temp_same;
        make_picture();
    }
    ~Fixture()
    {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
        if (temp_other != temp_same) std::filesystem::remove_all(temp_other, ec);
    }

    // Noise compresses badly: 4200 x 3200 pixels at quality 98 give about 21 MB.
    void make_picture()
    {
        FILE *out = std::fopen(picture.c_str(), "wb");
        if (!out) std::abort();
        jpeg_compress_struct cinfo;
        jpeg_error_mgr jerr;
        cinfo.err = jpeg_std_error(&jerr);
        jpeg_create_compress(&cinfo);
        jpeg_stdio_dest(&cinfo, out);
        cinfo.image_width = 4200;
        cinfo.image_height = 3200;
        cinfo.input_components = 3;
        cinfo.in_color_space = JCS_RGB;
        jpeg_set_defaults(&cinfo);
        jpeg_set_quality(&cinfo, 98, TRUE);
        jpeg_start_compress(&cinfo, TRUE);
        const char *text = "a first comment";
        jpeg_write_marker(&cinfo, JPEG_COM, reinterpret_cast<const JOCTET *>(text), 15);
        std::mt19937 rng(7);
        std::vector<JSAMPLE> row(4200 * 3);
        while (cinfo.next_scanline < cinfo.image_height) {
            for (auto &s : row) s = static_cast<JSAMPLE>(rng());
            JSAMPROW rows[1] = {row.data()};
            jpeg_write_scanlines(&cinfo, rows, 1);
        }
        jpeg_finish_compress(&cinfo);
        jpeg_destroy_compress(&cinfo);
        std::fclose(out);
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

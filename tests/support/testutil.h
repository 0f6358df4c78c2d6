// Shared helpers for the tests: temporary folders, whole-file I/O, running the real
// program as a process, and making JPEG fixtures with libjpeg.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace kt {

// The built program and the source tree, as the build passes them in.
inline const char *kadrex_bin() { return KADREX_BIN; }
inline const char *kadrex_export_bin() { return KADREX_EXPORT_BIN; }
inline std::string source_path(const std::string &rel) { return std::string(KADREX_SOURCE_DIR) + "/" + rel; }

// A fresh folder under $TMPDIR (or /tmp), or under `base` when one is given, removed with
// everything in it at the end of scope.
class TempDir {
public:
    TempDir();
    explicit TempDir(const std::string &base);
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::string &path() const { return path_; }
    std::string file(const std::string &name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

std::string read_file(const std::string &path);
bool write_file(const std::string &path, const std::string &bytes);
bool file_exists(const std::string &path);

struct ProcResult {
    int status = -1;      // exit status, or 128 + signal number
    std::string out;      // standard output
    std::string err;      // standard error
};

struct ProcOptions {
    std::string input;                  // written to standard input, then closed
    std::vector<std::string> env;       // "NAME=value" set, or "NAME" removed
    std::string cwd;                    // working folder; empty: the current one
    int timeout_seconds = 60;           // killed after this
};

// Runs argv[0] (a path) with the arguments; standard output and error are pipes.
ProcResult run_program(const std::vector<std::string> &argv, const ProcOptions &opts = {});
// Runs the kadrex program with the given arguments.
ProcResult run_kadrex(const std::vector<std::string> &args, const ProcOptions &opts = {});
// Runs the kadrex-export program with the given arguments.
ProcResult run_kadrex_export(const std::vector<std::string> &args, const ProcOptions &opts = {});

// The parts of running a program that the pipe and terminal forms share.
// Forks a child with standard input, output and error on the given descriptors, in its own
// process group, with `opts.cwd` and `opts.env`, running argv[0] (exit status 127 if that
// fails). Returns the child's process id, or -1.
pid_t spawn(const std::vector<std::string> &argv, const ProcOptions &opts, int in_fd, int out_fd, int err_fd);
// Reads each (descriptor, text) until it ends (end of file, or EIO once a terminal's last
// writer is gone), writing `input` to `in_fd` as it can; kills the process group `pid` after
// `timeout_seconds`. An `in_fd` that is not also read is closed once the input is written.
void collect(pid_t pid, std::vector<std::pair<int, std::string *>> reads, int in_fd, const std::string &input,
             int timeout_seconds);
// Waits for the child: its exit status, or 128 + signal number.
int wait_status(pid_t pid);

// A JPEG made by libjpeg with a deterministic picture (see pixel()).
struct JpegDesc {
    int width = 64;
    int height = 48;
    int components = 3; // 1 grey, 3 colour, 4 CMYK (with the Adobe marker)
    bool ycck = false;  // with 4 components: stored as YCCK rather than CMYK
    int quality = 90;
    // Markers written after the JFIF header, in order: (marker code, payload),
    // e.g. {0xFE, "text"} for a comment or {0xE1, exif bytes} for APP1.
    std::vector<std::pair<int, std::string>> markers;
    bool write_jfif = true;
    // Fills picture row y (width x components samples); none: the test picture of pixel().
    std::function<void(int y, unsigned char *row)> rows;
};
// The test picture's sample (0..255) for component c of pixel (x, y).
inline uint8_t pixel(int x, int y, int c) { return static_cast<uint8_t>((x * 7 + y * 3 + c * 85) & 0xFF); }
bool make_jpeg(const std::string &path, const JpegDesc &desc);
std::string make_jpeg_bytes(const JpegDesc &desc);

} // namespace kt

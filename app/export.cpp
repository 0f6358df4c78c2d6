#include "app/export.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <set>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "app/cmdline.h"
#include "bmp/bmp.h"
#include "bmp/bmp_caption.h"
#include "bmp/bmp_resample.h"
#include "bmp/bmp_write.h"
#include "console/console.h"
#include "files/filetime.h"
#include "files/tempname.h"
#include "files/wfile_path.h"
#include "mem/zyq_mem.h"
#include "picinfo/date_sort.h"
#include "picinfo/picinfo_bmp.h"
#include "picinfo/picinfo_read.h"

namespace {

constexpr const char USAGE[] =
    "Usage: kadrex-export [options] -o FOLDER NAME...\n"
    "\n"
    "Writes each picture with its stored edits applied (crop, turn, gamma, contrast and caption)\n"
    "into FOLDER, which is made when missing, in date order, under its own file name.\n"
    "NAME: a picture, a wildcard, a folder (its *.jpg files) or a .txt file listing pictures.\n"
    "\n"
    "Options:\n"
    "  -o FOLDER              where the pictures are written (required)\n"
    "  --png                  write PNG files (extension .png) instead of JPEG\n"
    "  --sharpen              sharpen after the tone steps\n"
    "  --caption-size PIXELS  caption size in output pixels, 0 for no caption\n"
    "                         (default: a thirtieth of the picture's height, at least 10)\n"
    "  --maxdim PIXELS        scale so that the larger side is at most PIXELS (default: no scaling)\n"
    "  --include-ignored      also write pictures marked ignore (left out otherwise)\n"
    "  --help                 show this text\n"
    "\n"
    "JPEG files are written with the picture's stored quality, else 90. An existing file is never\n"
    "replaced: when a name is taken, \"-2\", \"-3\" ... is added before the extension.\n"
    "Exit status: 0 done, 1 a picture failed (or none was found), 2 a wrong command line.\n";

constexpr int DEFAULT_QUALITY = 90;
constexpr double CAPTION_HEIGHT_FRACTION = 1.0 / 30.0;
constexpr double CAPTION_MIN_SIZE = 10.0;
constexpr int MAX_COPIES = 10000;

struct Options {
    std::string folder;
    bool png = false;
    bool sharpen = false;
    bool include_ignored = false;
    double caption_size = -1; // below 0: relative to the picture's height
    int maxdim = 0;           // 0: no scaling
    std::vector<std::string> names;
};

int usage_error(const char *what, const char *arg)
{
    std::fprintf(stderr, "kadrex-export: %s%s%s\nTry 'kadrex-export --help'.\n", what, arg ? " " : "",
                 arg ? arg : "");
    return EXPORT_USAGE;
}

bool read_number(const char *text, double *value)
{
    char *end = nullptr;
    errno = 0;
    const double v = std::strtod(text, &end);
    if (end == text || *end != '\0' || errno != 0 || !std::isfinite(v)) return false;
    *value = v;
    return true;
}

// 0 when the options were read; otherwise the exit status to end with (help: EXPORT_OK).
int parse_options(int argc, char **argv, Options *o, bool *help)
{
    bool names_only = false;
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        if (names_only || arg[0] != '-' || arg[1] == '\0') {
            o->names.emplace_back(arg);
            continue;
        }
        const bool has_value = i + 1 < argc;
        if (std::strcmp(arg, "--") == 0) {
            names_only = true;
        } else if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            *help = true;
            return 0;
        } else if (std::strcmp(arg, "--png") == 0) {
            o->png = true;
        } else if (std::strcmp(arg, "--sharpen") == 0) {
            o->sharpen = true;
        } else if (std::strcmp(arg, "--include-ignored") == 0) {
            o->include_ignored = true;
        } else if (std::strcmp(arg, "-o") == 0) {
            if (!has_value || argv[i + 1][0] == '\0') return usage_error("option -o needs a folder", nullptr);
            o->folder = argv[++i];
        } else if (std::strcmp(arg, "--caption-size") == 0) {
            double v;
            if (!has_value || !read_number(argv[i + 1], &v) || v < 0)
                return usage_error("--caption-size needs a number of pixels, 0 or more:", has_value ? argv[i + 1] : "");
            o->caption_size = v;
            ++i;
        } else if (std::strcmp(arg, "--maxdim") == 0) {
            double v;
            if (!has_value || !read_number(argv[i + 1], &v) || v < 1 || v > 1e6 || v != std::floor(v))
                return usage_error("--maxdim needs a whole number of pixels, 1 or more:", has_value ? argv[i + 1] : "");
            o->maxdim = static_cast<int>(v);
            ++i;
        } else {
            return usage_error("unknown option", arg);
        }
    }
    if (o->folder.empty()) return usage_error("no output folder: give one with -o FOLDER", nullptr);
    if (o->names.empty()) return usage_error("no picture names given", nullptr);
    return 0;
}

// The pictures the names stand for, in date order.
std::vector<PICINFO> gather(const Options &o)
{
    std::vector<int> counts;
    int total = 0;
    for (const auto &n : o.names) {
        int c = 0;
        cmdline_add_pictures(n.c_str(), &c, 0, nullptr);
        total += c;
    }
    std::vector<PICINFO> pics(static_cast<size_t>(total));
    int stored = 0;
    for (const auto &n : o.names) cmdline_add_pictures(n.c_str(), &stored, total, pics.data());
    pics.resize(static_cast<size_t>(stored));
    picinfo_date_sort(pics.data(), stored);
    return pics;
}

// Moves the finished temporary file to `dest` unless a file of that name exists. 0 done,
// EEXIST when the name is taken, another errno value when the move failed.
int move_no_replace(const char *tmp, const char *dest)
{
    if (::renameat2(AT_FDCWD, tmp, AT_FDCWD, dest, RENAME_NOREPLACE) == 0) return 0;
    if (errno == EEXIST) return EEXIST;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
    // A file system without the no-replace rename: a hard link can't replace a file either.
    if (::link(tmp, dest) == 0) {
        ::unlink(tmp);
        return 0;
    }
    if (errno == EEXIST) return EEXIST;
    // Nor links (e.g. FAT): look first, then rename.
    struct stat st;
    if (::lstat(dest, &st) == 0) return EEXIST;
    return ::rename(tmp, dest) == 0 ? 0 : errno;
}

struct Exporter {
    const Options &o;
    mode_t file_mode = 0644;
    std::set<std::string> used; // output names of this run, lower case

    // Writes the picture into a fresh temporary file in the folder, then gives it the first
    // free name; the name written goes to `written`. false with a message when it failed.
    bool write(const BMPIMAGE *bmp, const PICINFO *pic, int quality, std::string *written)
    {
        char tmp[WFILE_TMPNAME_SIZE];
        const int fd = wfile_tmpcreate_in(o.folder.c_str(), tmp, sizeof tmp);
        if (fd < 0) {
            std::printf("  Error: cannot create a file in %s: %s\n", o.folder.c_str(), std::strerror(errno));
            return false;
        }
        FILE *f = ::fdopen(fd, "wb");
        if (!f) {
            ::close(fd);
            ::unlink(tmp);
            std::printf("  Error: cannot write %s.\n", tmp);
            return false;
        }
        int r = o.png ? bmp_write_png_stream(bmp, f) : bmp_write_jpeg_stream(bmp, f, quality);
        if (r == 0 && (std::fflush(f) != 0 || ::fsync(fd) != 0)) r = -2;
        if (r == 0) ::fchmod(fd, file_mode);
        if (std::fclose(f) != 0) r = -2;
        if (r != 0) {
            ::unlink(tmp);
            std::printf("  Error: writing the %s file failed (status %d).\n", o.png ? "PNG" : "JPEG", r);
            return false;
        }
        // The file carries the picture's own time, so viewers can still sort by it.
        FILETIME ft{pic->filetime_low, pic->filetime_high};
        win_setfiletimes(nullptr, nullptr, &ft, tmp);

        for (int copy = 1; copy <= MAX_COPIES; ++copy) {
            char name[256];
            if (!export_output_name(name, sizeof name, pic->name, o.png, copy)) break;
            std::string key = name;
            for (auto &c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (used.count(key)) continue;
            const std::string dest = o.folder + "/" + name;
            const int e = move_no_replace(tmp, dest.c_str());
            if (e == EEXIST) continue;
            if (e != 0) {
                std::printf("  Error: cannot name the file %s: %s\n", console_text(stdout, dest).c_str(),
                            std::strerror(e));
                break;
            }
            used.insert(key);
            *written = dest;
            return true;
        }
        ::unlink(tmp);
        std::printf("  Error: no free output name for %s.\n", console_text(stdout, pic->name).c_str());
        return false;
    }
};

} // namespace

int export_output_name(char *dst, size_t size, const char *name, int png, int copy)
{
    const char *base = name;
    for (const char *p = name; *p; ++p)
        if (*p == '/' || *p == '\\') base = p + 1;
    std::string stem = base;
    if (stem.empty() || stem == "." || stem == "..") stem = "picture";
    std::string ext;
    const size_t dot = stem.rfind('.');
    if (dot != std::string::npos && dot > 0) {
        ext = stem.substr(dot);
        stem.resize(dot);
    }
    if (png) ext = ".png";
    else if (strcasecmp(ext.c_str(), ".jpg") != 0 && strcasecmp(ext.c_str(), ".jpeg") != 0) ext = ".jpg";
    if (copy > 1) {
        stem += '-';
        stem += std::to_string(copy);
    }
    const std::string out = stem + ext;
    if (out.size() >= size) {
        if (size) dst[0] = '\0';
        return 0;
    }
    std::memcpy(dst, out.c_str(), out.size() + 1);
    return 1;
}

int export_main(int argc, char **argv)
{
    zyq_mem_set_report(console_print);
    Options o;
    bool help = false;
    if (int r = parse_options(argc, argv, &o, &help)) return r;
    if (help) {
        std::fputs(USAGE, stdout);
        return EXPORT_OK;
    }

    std::vector<PICINFO> pics = gather(o);
    if (pics.empty()) {
        std::printf("No images specified.\n");
        return EXPORT_FAILED;
    }

    // The folder, made when missing.
    const std::string probe = o.folder + "/x";
    if (wfile_status(o.folder.c_str()) != 2 && (wfile_prepdir(probe.c_str()) != 0 || wfile_status(o.folder.c_str()) != 2)) {
        std::printf("Cannot make the output folder %s.\n", o.folder.c_str());
        return EXPORT_FAILED;
    }

    Exporter ex{o, 0644, {}};
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ex.file_mode = 0666 & ~mask;

    BMPIMAGE bmp, scaled, info;
    std::memset(&bmp, 0, sizeof bmp);
    std::memset(&scaled, 0, sizeof scaled);
    std::memset(&info, 0, sizeof info);
    bmp_init(&bmp);
    bmp_init(&scaled);
    bmp_init(&info);

    const int total = static_cast<int>(pics.size());
    int written = 0, left_out = 0, failed = 0;
    for (int i = 0; i < total; ++i) {
        PICINFO pic = pics[static_cast<size_t>(i)];
        std::printf("Picture %d of %d: %s\n", i + 1, total, console_text(stdout, pic.path).c_str());
        std::fflush(stdout);
        if (!wfile_is_regular_file(pic.path)) {
            std::printf("  Error: not a file that can be read: %s\n", console_text(stdout, pic.path).c_str());
            ++failed;
            continue;
        }
        // The stored edits first, without decoding: the ignore mark and the sizes.
        if (picinfo_read(&pic, &info, 1, nullptr) != 0) {
            std::printf("  Error: cannot read the picture %s.\n", console_text(stdout, pic.path).c_str());
            ++failed;
            continue;
        }
        if (pic.skip && !o.include_ignored) {
            std::printf("  Marked ignore: left out.\n");
            ++left_out;
            continue;
        }
        int w, h;
        picinfo_edited_size(&pic, &w, &h);
        double scale = 1.0;
        if (o.maxdim > 0 && std::max(w, h) > o.maxdim) scale = double(o.maxdim) / std::max(w, h);
        // The caption is drawn before scaling, at the size that it has after.
        double caption = o.caption_size;
        if (caption < 0) caption = std::max(CAPTION_MIN_SIZE, h * scale * CAPTION_HEIGHT_FRACTION);
        caption /= scale;

        if (picinfo_bmp_read(&bmp, pic.path, o.sharpen, caption, stdout) != 0) {
            std::printf("  Error: cannot read the picture %s.\n", console_text(stdout, pic.path).c_str());
            ++failed;
            continue;
        }
        const BMPIMAGE *out = &bmp;
        if (scale < 1.0) {
            const int nx = std::max(1, static_cast<int>(std::lround(bmp.width * scale)));
            const int ny = std::max(1, static_cast<int>(std::lround(bmp.height * scale)));
            if (bmp_resample(&scaled, &bmp, 0, 0, bmp.width, bmp.height, nx, ny) != 0) {
                std::printf("  Error: no memory to scale the picture.\n");
                ++failed;
                continue;
            }
            out = &scaled;
        }
        const double q = pic.quality;
        const int quality = std::isfinite(q) && q >= 1 ? static_cast<int>(std::lround(std::min(q, 100.0)))
                                                       : DEFAULT_QUALITY;
        std::string dest;
        if (!ex.write(out, &pic, quality, &dest)) {
            ++failed;
            continue;
        }
        std::printf("  Written: %s (%d x %d)\n", console_text(stdout, dest).c_str(), out->width, out->height);
        ++written;
    }
    bmp_free(&bmp);
    bmp_free(&scaled);
    bmp_free(&info);
    bmp_caption_release();

    std::printf("Written: %d, left out: %d, failed: %d.\n", written, left_out, failed);
    return failed ? EXPORT_FAILED : EXPORT_OK;
}

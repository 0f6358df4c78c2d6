#include "app/export.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <getopt.h>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "app/cmdline.h"
#include "bmp/bmp.h"
#include "bmp/bmp_ahead.h"
#include "bmp/bmp_caption.h"
#include "bmp/bmp_resample.h"
#include "bmp/bmp_write.h"
#include "console/console.h"
#include "files/filetime.h"
#include "files/holders.h"
#include "files/tempname.h"
#include "files/wfile_path.h"
#include "mem/zyq_mem.h"
#include "platform/wintime.h"
#include "picinfo/date_sort.h"
#include "picinfo/drawn_caption.h"
#include "picinfo/edit_values.h"
#include "picinfo/picinfo_bmp.h"
#include "picinfo/picinfo_read.h"
#include "version/kadrex_version.h"

namespace {

// The command line's options, in the order --help lists them. getopt_long's table and the help
// text are both made from this one list, so an option can't be accepted without being described.
// `value` names the option's value (nullptr: the option takes none); `help` may hold more lines,
// each after a '\n'.
struct OptionText {
    const char *name; // the long name, or nullptr for a short-only option
    char short_name;  // the one-letter form, or 0
    int id;           // what getopt_long returns for the option
    const char *value;
    const char *help;
};

enum : int {
    OPT_PNG = 256,
    OPT_SHARPEN,
    OPT_CAPTION_SIZE,
    OPT_MAXDIM,
    OPT_INCLUDE_IGNORED,
    OPT_VERSION,
};

constexpr OptionText OPTION_TEXTS[] = {
    {nullptr, 'o', 'o', "FOLDER", "where the pictures are written (required)"},
    {"png", 0, OPT_PNG, nullptr, "write PNG files (extension .png) instead of JPEG"},
    {"sharpen", 0, OPT_SHARPEN, nullptr, "sharpen after the tone steps"},
    {"caption-size", 0, OPT_CAPTION_SIZE, "PIXELS",
     "caption size in output pixels, 0 for no caption\n"
     "(default: a thirtieth of the picture's height, at least 10)"},
    {"maxdim", 0, OPT_MAXDIM, "PIXELS", "scale so that the larger side is at most PIXELS (default: no scaling)"},
    {"include-ignored", 0, OPT_INCLUDE_IGNORED, nullptr, "also write pictures marked ignore (left out otherwise)"},
    {"jobs", 'j', 'j', "N",
     "decode up to N pictures at a time, the next ones ahead of the one being written\n"
     "(default: the number of processors; the files written are the same)"},
    {"help", 'h', 'h', nullptr, "show this text"},
    {"version", 0, OPT_VERSION, nullptr, "show the version and the commit it was built from"},
};
constexpr size_t OPTION_COUNT = sizeof OPTION_TEXTS / sizeof OPTION_TEXTS[0];

constexpr const char USAGE_HEAD[] =
    "Usage: kadrex-export [options] -o FOLDER NAME...\n"
    "\n"
    "Writes each picture with its stored edits applied (crop, turn, gamma, contrast and caption)\n"
    "into FOLDER, which is made when missing, in date order, under its own file name.\n"
    "NAME: a picture, a wildcard, a folder (its *.jpg files) or a .txt file listing pictures.\n"
    "\n"
    "Options:\n";

constexpr const char USAGE_TAIL[] =
    "Options may stand anywhere among the names; --opt=VALUE also works, and \"--\" ends\n"
    "the options (for names starting with \"-\").\n"
    "\n"
    "JPEG files are written with the picture's stored quality, else 90. An existing file is never\n"
    "replaced: when a name is taken, \"-2\", \"-3\" ... is added before the extension.\n"
    "Exit status: 0 done, 1 a picture failed (or none was found), 2 a wrong command line.\n";

// Column where the option descriptions start.
constexpr int HELP_COLUMN = 25;

void print_usage()
{
    std::fputs(USAGE_HEAD, stdout);
    for (const OptionText &t : OPTION_TEXTS) {
        char head[64];
        if (t.name && t.short_name)
            std::snprintf(head, sizeof head, "  -%c, --%s%s%s", t.short_name, t.name, t.value ? " " : "",
                          t.value ? t.value : "");
        else if (t.name)
            std::snprintf(head, sizeof head, "  --%s%s%s", t.name, t.value ? " " : "", t.value ? t.value : "");
        else
            std::snprintf(head, sizeof head, "  -%c%s%s", t.short_name, t.value ? " " : "", t.value ? t.value : "");
        // The first line beside the option, the others below it in the same column.
        const char *left = head;
        std::string_view help = t.help;
        for (;;) {
            const size_t cut = help.find('\n');
            const std::string_view line = help.substr(0, cut);
            std::printf("%-*s %.*s\n", HELP_COLUMN - 1, left, static_cast<int>(line.size()), line.data());
            if (cut == std::string_view::npos) break;
            help.remove_prefix(cut + 1);
            left = "";
        }
    }
    std::fputs("\n", stdout);
    std::fputs(USAGE_TAIL, stdout);
}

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
    int jobs = 0;             // pictures decoded at a time; 0: the number of processors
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

// What the command line asks for besides an export.
enum class Request { Export, Help, Version };

// 0 when the options were read; otherwise the exit status to end with. Options may stand
// anywhere among the names; "--" ends the options.
int parse_options(int argc, char **argv, Options *o, Request *request)
{
    // getopt_long's tables, made from OPTION_TEXTS: the short options after "-:" and the long
    // ones with a null end. '-' hands over each name in its place (as option 1), so options
    // may follow names even with POSIXLY_CORRECT set; ':' tells a missing value apart from an
    // unknown option.
    std::string shorts = "-:";
    option longs[OPTION_COUNT + 1] = {};
    size_t nlong = 0;
    for (const OptionText &t : OPTION_TEXTS) {
        if (t.short_name) {
            shorts += t.short_name;
            if (t.value) shorts += ':';
        }
        if (t.name) longs[nlong++] = option{t.name, t.value ? required_argument : no_argument, nullptr, t.id};
    }

    opterr = 0; // the messages are our own
    optind = 0; // start afresh, as for a new program
    for (int c; (c = getopt_long(argc, argv, shorts.c_str(), longs, nullptr)) != -1;) {
        // The option as it was written, for the messages.
        const char *arg = argv[optind - 1];
        switch (c) {
        case 1: // a name
            o->names.emplace_back(optarg);
            break;
        case 'h':
            *request = Request::Help;
            return 0;
        case OPT_VERSION:
            *request = Request::Version;
            return 0;
        case OPT_PNG:
            o->png = true;
            break;
        case OPT_SHARPEN:
            o->sharpen = true;
            break;
        case OPT_INCLUDE_IGNORED:
            o->include_ignored = true;
            break;
        case 'o':
            if (optarg[0] == '\0') return usage_error("option -o needs a folder", nullptr);
            o->folder = optarg;
            break;
        case OPT_CAPTION_SIZE: {
            double v;
            if (!read_number(optarg, &v) || v < 0)
                return usage_error("--caption-size needs a number of pixels, 0 or more:", optarg);
            o->caption_size = v;
            break;
        }
        case 'j': {
            double v;
            if (!read_number(optarg, &v) || v < 1 || v > 256 || v != std::floor(v))
                return usage_error("-j needs a whole number of pictures, 1 to 256:", optarg);
            o->jobs = static_cast<int>(v);
            break;
        }
        case OPT_MAXDIM: {
            double v;
            if (!read_number(optarg, &v) || v < 1 || v > 1e6 || v != std::floor(v))
                return usage_error("--maxdim needs a whole number of pixels, 1 or more:", optarg);
            o->maxdim = static_cast<int>(v);
            break;
        }
        case ':': // an option without its value
            if (optopt == 'o') return usage_error("option -o needs a folder", nullptr);
            if (optopt == OPT_CAPTION_SIZE)
                return usage_error("--caption-size needs a number of pixels, 0 or more:", "");
            if (optopt == OPT_MAXDIM) return usage_error("--maxdim needs a whole number of pixels, 1 or more:", "");
            return usage_error("option needs a value:", arg);
        default: // '?': an unknown option, an ambiguous abbreviation or a value given to a flag
            if (optopt >= 256) return usage_error("option takes no value:", arg);
            if (optopt && std::strchr(shorts.c_str() + 2, optopt) == nullptr) {
                const char unknown[3] = {'-', static_cast<char>(optopt), '\0'};
                return usage_error("unknown option", unknown);
            }
            return usage_error("unknown option", arg);
        }
    }
    for (int i = optind; i < argc; ++i) o->names.emplace_back(argv[i]); // the names after "--"
    if (o->folder.empty()) return usage_error("no output folder: give one with -o FOLDER", nullptr);
    if (o->names.empty()) return usage_error("no picture names given", nullptr);
    return 0;
}

// The pictures the names stand for, in date order. A name that stands for no picture is
// reported on the error stream and counted in *missing.
std::vector<PICINFO> gather(const Options &o, int *missing)
{
    std::vector<int> counts;
    int total = 0;
    *missing = 0;
    for (const auto &n : o.names) {
        int c = 0;
        cmdline_add_pictures(n.c_str(), &c, 0, nullptr);
        if (c == 0) {
            std::fflush(stdout); // after whatever the name's reading printed
            std::fprintf(stderr, "kadrex-export: no picture found for %s\n", n.c_str());
            ++*missing;
        }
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

// Gives the unnamed file `fd` the name `dest` unless a file of that name exists: a link never
// replaces a file. 0 done, EEXIST when the name is taken, another errno value when the link
// failed.
int link_no_replace(int fd, const char *dest)
{
    // By the descriptor's entry in /proc (no privilege needed); without /proc, AT_EMPTY_PATH
    // does the same for a privileged process.
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    if (::linkat(AT_FDCWD, self, AT_FDCWD, dest, AT_SYMLINK_FOLLOW) == 0) return 0;
    if (errno == ENOENT && ::linkat(fd, "", AT_FDCWD, dest, AT_EMPTY_PATH) == 0) return 0;
    return errno;
}

struct Exporter {
    const Options &o;
    mode_t file_mode = 0644;
    std::set<std::string> used; // output names of this run, lower case

    // Writes the picture into a fresh file in the folder, then gives it the first free name;
    // the name written goes to `written`. The file has no name while it is written (where the
    // file system allows, else a temporary one), so that an export stopped at any moment
    // leaves no partial picture. false with a message when it failed.
    bool write(const BMPIMAGE *bmp, const PICINFO *pic, int quality, std::string *written)
    {
        char tmp[WFILE_TMPNAME_SIZE];
        int named = 0;
        const int fd = wfile_tmpcreate_unnamed_in(o.folder.c_str(), tmp, sizeof tmp, &named);
        if (fd < 0) {
            std::printf("  Error: cannot create a file in %s: %s\n", o.folder.c_str(), std::strerror(errno));
            return false;
        }
        // Closed at every return; a complete file is named before.
        const FileHandle file = file_from_fd(fd, "wb");
        if (!file) {
            if (named) ::unlink(tmp);
            std::printf("  Error: cannot write a file in %s.\n", o.folder.c_str());
            return false;
        }
        FILE *f = file.get();
        int r = o.png ? bmp_write_png_stream(bmp, f) : bmp_write_jpeg_stream(bmp, f, quality);
        if (r == 0 && (std::fflush(f) != 0 || ::fsync(fd) != 0)) r = -2;
        if (r != 0) {
            if (named) ::unlink(tmp);
            std::printf("  Error: writing the %s file failed (status %d).\n", o.png ? "PNG" : "JPEG", r);
            return false;
        }
        ::fchmod(fd, file_mode);
        // The file carries the picture's own time, so viewers can still sort by it.
        const FILETIME ft{pic->filetime_low, pic->filetime_high};
        if (win_filetime_ticks(ft) < (1ULL << 63)) {
            const struct timespec times[2] = {{0, UTIME_OMIT}, win_timespec_from_filetime(ft)};
            ::futimens(fd, times);
        }

        for (int copy = 1; copy <= MAX_COPIES; ++copy) {
            char name[256];
            if (!export_output_name(name, sizeof name, pic->name, o.png, copy)) break;
            std::string key = name;
            for (auto &c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (used.count(key)) continue;
            const std::string dest = o.folder + "/" + name;
            const int e = named ? move_no_replace(tmp, dest.c_str()) : link_no_replace(fd, dest.c_str());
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
        if (named) ::unlink(tmp);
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
    Request request = Request::Export;
    if (int r = parse_options(argc, argv, &o, &request)) return r;
    if (request == Request::Help) {
        print_usage();
        return EXPORT_OK;
    }
    if (request == Request::Version) {
        std::printf("kadrex-export %s (commit %s)\n", KADREX_VERSION, KADREX_COMMIT);
        return EXPORT_OK;
    }

    int missing = 0;
    std::vector<PICINFO> pics = gather(o, &missing);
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

    BmpRecord held_bmp, held_scaled, held_info;
    BMPIMAGE &bmp = held_bmp.bmp, &scaled = held_scaled.bmp, &info = held_info.bmp;

    const int total = static_cast<int>(pics.size());
    int written = 0, left_out = 0, failed = missing;
    char drawn[sizeof PICINFO{}.caption];

    // The pictures after the current one, up to jobs - 1 of them, are decoded ahead on
    // background threads while this one is edited, written and saved; each is used only when
    // its file is unchanged, and everything else is read afresh, so the files written and the
    // messages are those of one picture at a time. Picture j waits in slot j % slots.
    long processors = ::sysconf(_SC_NPROCESSORS_ONLN);
    if (processors < 1) processors = 1;
    const int jobs = o.jobs > 0 ? o.jobs : static_cast<int>(std::min(processors, 256L));
    const int ahead_count = std::min(jobs - 1, std::max(total - 1, 0));
    const int slots = ahead_count + 1;
    std::vector<std::unique_ptr<BmpAhead>> ahead;
    std::vector<int> slot_picture(static_cast<size_t>(slots), -1);
    if (ahead_count > 0)
        for (int k = 0; k < slots; ++k) ahead.push_back(std::make_unique<BmpAhead>(bmp.type));

    for (int i = 0; i < total; ++i) {
        PICINFO pic = pics[static_cast<size_t>(i)];
        for (int j = i + 1; j <= i + ahead_count && j < total; ++j) {
            const size_t slot = static_cast<size_t>(j % slots);
            if (slot_picture[slot] == j) continue;
            bmp_ahead_start(ahead[slot].get(), pics[static_cast<size_t>(j)].path);
            slot_picture[slot] = j;
        }
        std::printf("Picture %d of %d: %s\n", i + 1, total, console_text(stdout, pic.path).c_str());
        std::fflush(stdout);
        if (!wfile_is_regular_file(pic.path)) {
            std::printf("  Error: not a file that can be read: %s\n", console_text(stdout, pic.path).c_str());
            ++failed;
            continue;
        }
        // The stored edits first, without decoding where the format allows: the ignore mark.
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
        // The picture with its edits, all but the caption; the sizes for the scaling and the
        // caption are the edited picture's own.
        const size_t own_slot = static_cast<size_t>(i % slots);
        const bool prepared = ahead_count > 0 && slot_picture[own_slot] == i &&
                              bmp_ahead_take(ahead[own_slot].get(), pic.path, &bmp) != 0;
        if (picinfo_read(&pic, &bmp, prepared ? PICINFO_READ_DECODED : 0, stdout) != 0) {
            std::printf("  Error: cannot read the picture %s.\n", pic.path);
            ++failed;
            continue;
        }
        picinfo_bmp_apply_picture_edits(&pic, &bmp, o.sharpen, stdout);
        const int w = bmp.width, h = bmp.height;
        double scale = 1.0;
        if (o.maxdim > 0 && std::max(w, h) > o.maxdim) scale = double(o.maxdim) / std::max(w, h);
        // The caption is drawn before scaling, at the size that it has after.
        double caption = o.caption_size;
        if (caption < 0) caption = std::max(CAPTION_MIN_SIZE, h * scale * CAPTION_HEIGHT_FRACTION);
        caption /= scale;
        picinfo_drawn_caption(&pic, drawn, sizeof drawn);
        picinfo_bmp_draw_caption(drawn, &bmp, caption, stdout);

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
        const int quality = picinfo_write_quality(pic.quality);
        std::string dest;
        if (!ex.write(out, &pic, quality, &dest)) {
            ++failed;
            continue;
        }
        std::printf("  Written: %s (%d x %d)\n", console_text(stdout, dest).c_str(), out->width, out->height);
        ++written;
    }
    ahead.clear();
    bmp_caption_release();

    std::printf("Written: %d, left out: %d, failed: %d.\n", written, left_out, failed);
    return failed ? EXPORT_FAILED : EXPORT_OK;
}

#include "export/export.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <getopt.h>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <thread>
#include <vector>

#include "bmp/bmp.h"
#include "export/export_lossless.h"
#include "gather/picture_names.h"
#include "bmp/bmp_caption.h"
#include "bmp/bmp_resample.h"
#include "bmp/bmp_write.h"
#include "console/console.h"
#include "decode/picture_formats.h"
#include "files/beneath.h"
#include "files/filetime.h"
#include "platform/holders.h"
#include "files/tempname.h"
#include "files/wfile_path.h"
#include "mem/zyq_mem.h"
#include "colour/colour_convert.h"
#include "colour/colour_profile.h"
#include "meta/meta_copy.h"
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
    OPT_STRIP_METADATA,
    OPT_STRIP_LOCATION,
    OPT_LOSSLESS,
    OPT_SRGB,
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
    {"strip-metadata", 0, OPT_STRIP_METADATA, nullptr,
     "copy none of the picture's EXIF and XMP and no caption into JPEG files,\n"
     "only its colour profile"},
    {"strip-location", 0, OPT_STRIP_LOCATION, nullptr, "leave the place the picture was taken (GPS) out of JPEG files"},
    {"srgb", 0, OPT_SRGB, nullptr,
     "convert the colours of a picture with a colour profile to sRGB, and give the\n"
     "copy the sRGB profile (without it the copy keeps the picture's profile and\n"
     "its pixel values)"},
    {"lossless", 0, OPT_LOSSLESS, nullptr,
     "write a JPEG whose edits are only a crop and a turn from its coded blocks,\n"
     "without decoding it (the crop's edges may move to the block grid); other\n"
     "pictures are exported the ordinary way, with a line saying why"},
    {"jobs", 'j', 'j', "N",
     "export up to N pictures at a time, on as many threads\n"
     "(default: the number of processors; the files, their names and the messages\n"
     "are the same as one at a time)"},
    {"help", 'h', 'h', nullptr, "show this text"},
    {"version", 0, OPT_VERSION, nullptr, "show the version and the commit it was built from"},
};
constexpr size_t OPTION_COUNT = sizeof OPTION_TEXTS / sizeof OPTION_TEXTS[0];

constexpr const char USAGE_HEAD[] =
    "Usage: kadrex-export [options] -o FOLDER NAME...\n"
    "\n"
    "Writes each picture with its stored edits applied (crop, turn, gamma, contrast and caption)\n"
    "into FOLDER, which is made when missing, in date order, under its own file name.\n"
    "NAME: a picture, a wildcard, a folder (its pictures of every format read, by extension; PDF\n"
    "and PostScript files only when named) or a .txt file listing pictures.\n"
    "\n"
    "Options:\n";

constexpr const char USAGE_TAIL[] =
    "Options may stand anywhere among the names; --opt=VALUE also works, and \"--\" ends\n"
    "the options (for names starting with \"-\").\n"
    "\n"
    "JPEG files are written with the picture's stored quality, else 90, and carry its EXIF (date\n"
    "taken, camera, exposure, place), XMP and colour profile, made to fit the copy (upright, its\n"
    "size, no thumbnail), and its caption as EXIF ImageDescription and XMP dc:description.\n"
    "PNG files carry the colour profile. A picture without a profile is taken as sRGB.\n"
    "A damaged EXIF block is left out, with a warning. An existing file is never\n"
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

constexpr int MAX_COPIES = 10000;

struct Options {
    std::string folder;
    bool png = false;
    bool sharpen = false;
    bool include_ignored = false;
    bool strip_metadata = false;
    bool strip_location = false;
    bool lossless = false;
    bool srgb = false;
    double caption_size = -1; // below 0: relative to the picture's height
    int maxdim = 0;           // 0: no scaling
    int jobs = 0;             // pictures exported at a time; 0: the number of processors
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
        case OPT_STRIP_METADATA:
            o->strip_metadata = true;
            break;
        case OPT_STRIP_LOCATION:
            o->strip_location = true;
            break;
        case OPT_LOSSLESS:
            o->lossless = true;
            break;
        case OPT_SRGB:
            o->srgb = true;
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
    if (o->lossless && o->png) return usage_error("--lossless writes JPEG files: it can't go with --png", nullptr);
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
        cmdline_add_pictures(n.c_str(), &c, 0, nullptr, GatherFolders::picture_files);
        if (c == 0) {
            std::fflush(stdout); // after whatever the name's reading printed
            std::fprintf(stderr, "kadrex-export: no picture found for %s\n", n.c_str());
            ++*missing;
        }
        total += c;
    }
    // Never an empty array: without records the gathering would count (and report) again.
    std::vector<PICINFO> pics(static_cast<size_t>(std::max(1, total)));
    int stored = 0;
    for (const auto &n : o.names) cmdline_add_pictures(n.c_str(), &stored, total, pics.data(), GatherFolders::picture_files);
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
int link_no_replace(int fd, const char *dest) { return beneath_link(fd, AT_FDCWD, dest); }

// The file a picture is written into before it gets its name: unnamed where the file system
// allows, else under a temporary name.
struct OutputFile {
    bool made = false; // created (or tried: then fd is -1 and `error` tells why)
    int fd = -1;
    int named = 0; // it has the temporary name `tmp`
    int error = 0;
    char tmp[WFILE_TMPNAME_SIZE] = {};
};

// Closes the file; one that still has its temporary name is removed.
void drop_output_file(OutputFile *f)
{
    if (f->fd >= 0) {
        if (f->named) ::unlink(f->tmp);
        ::close(f->fd);
    }
    *f = OutputFile{};
}

void make_output_file(const Options &o, OutputFile *f)
{
    if (f->made) return;
    f->made = true;
    f->fd = wfile_tmpcreate_unnamed_in(o.folder.c_str(), f->tmp, sizeof f->tmp, &f->named);
    f->error = f->fd < 0 ? errno : 0;
}

// The colour profile a written copy carries: for JPEG copies the picture's own, as the
// metadata carries it, unless `replace` (the pixels converted, or the profile unusable);
// `profile` is what a PNG copy carries either way.
struct CopyColours {
    bool replace = false;
    bool srgb = false; // `profile` is sRGB's
    std::string profile;
};

struct Exporter {
    const Options &o;

    // What a JPEG copy of `pic` carries of its metadata (meta/meta_copy.h).
    MetaCopy meta_copy(const PICINFO &pic, const BMPIMAGE &written) const
    {
        return meta_copy(pic, written.width, written.height);
    }
    MetaCopy meta_copy(const PICINFO &pic, int width, int height) const
    {
        MetaCopy m;
        m.keep_metadata = !o.strip_metadata;
        m.keep_location = !o.strip_location;
        m.width = width;
        m.height = height;
        char caption[sizeof PICINFO{}.caption];
        picinfo_drawn_caption(&pic, caption, sizeof caption);
        m.caption = caption;
        return m;
    }

    mode_t file_mode = 0644;
    std::set<std::string> used; // output names of this run, lower case

    // A fresh file in the folder for one picture (made here unless made before), unnamed while it
    // is written where the file system allows. false with a message on `log` when it can't be.
    bool open_output(OutputFile *out, FILE *log) const
    {
        make_output_file(o, out);
        if (out->fd >= 0) return true;
        std::fprintf(log, "  Error: cannot create a file in %s: %s\n", o.folder.c_str(), std::strerror(out->error));
        drop_output_file(out);
        return false;
    }

    // The written file's mode, and the picture's own time, so viewers can still sort by it.
    void finish_output(int fd, const PICINFO *pic) const
    {
        ::fchmod(fd, file_mode);
        const FILETIME ft{pic->filetime_low, pic->filetime_high};
        if (win_filetime_ticks(ft) < (1ULL << 63)) {
            const struct timespec times[2] = {{0, UTIME_OMIT}, win_timespec_from_filetime(ft)};
            ::futimens(fd, times);
        }
    }

    // Writes the picture into a fresh file in the folder (made here unless made before); the
    // file has no name while it is written (where the file system allows, else a temporary
    // one), so that an export stopped at any moment leaves no partial picture. false with a
    // message on `log` when it failed (the file is then dropped).
    bool fill(const BMPIMAGE *bmp, const PICINFO *pic, int quality, const CopyColours &colours, OutputFile *out,
              FILE *log) const
    {
        if (!open_output(out, log)) return false;
        const int fd = out->fd;
        // A stream of its own on a copy of the descriptor: the file stays open for its naming.
        const FileHandle file = file_from_fd(::dup(fd), "wb");
        if (!file) {
            drop_output_file(out);
            std::fprintf(log, "  Error: cannot write a file in %s.\n", o.folder.c_str());
            return false;
        }
        FILE *f = file.get();
        MetaCopy copy = meta_copy(*pic, *bmp);
        if (colours.replace) {
            copy.replace_profile = true;
            copy.profile = colours.profile;
            copy.profile_is_srgb = colours.srgb;
        }
        int r = o.png ? bmp_write_png_stream(bmp, f, colours.profile)
                      : meta_write_jpeg_stream(bmp, f, quality, pic->path.c_str(), copy, log);
        if (r == 0 && (std::fflush(f) != 0 || ::fsync(fd) != 0)) r = -2;
        if (r != 0) {
            drop_output_file(out);
            std::fprintf(log, "  Error: writing the %s file failed (status %d).\n", o.png ? "PNG" : "JPEG", r);
            return false;
        }
        finish_output(fd, pic);
        return true;
    }

    // As fill, for a JPEG file's bytes made elsewhere (the lossless export).
    bool fill_bytes(const std::vector<unsigned char> &bytes, const PICINFO *pic, OutputFile *out, FILE *log) const
    {
        if (!open_output(out, log)) return false;
        const int fd = out->fd;
        size_t done = 0;
        int error = 0;
        while (done < bytes.size() && error == 0) {
            const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (n > 0) done += static_cast<size_t>(n);
            else if (n == 0) error = EIO;
            else if (errno != EINTR) error = errno;
        }
        if (error == 0 && ::fsync(fd) != 0) error = errno;
        if (error != 0) {
            std::fprintf(log, "  Error: writing the JPEG file failed: %s\n", std::strerror(error));
            drop_output_file(out);
            return false;
        }
        finish_output(fd, pic);
        return true;
    }

    // Gives the written file the first free name; the name goes to `written`. The names are
    // given in the pictures' order, so they are the same however many pictures are exported
    // at a time. false with a message when it failed. The file is closed either way.
    bool name(const PICINFO *pic, OutputFile *out, std::string *written)
    {
        for (int copy = 1; copy <= MAX_COPIES; ++copy) {
            char name[256];
            if (!export_output_name(name, sizeof name, pic->name.c_str(), o.png, copy)) break;
            std::string key = name;
            for (auto &c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (used.count(key)) continue;
            const std::string dest = o.folder + "/" + name;
            const int e = out->named ? move_no_replace(out->tmp, dest.c_str()) : link_no_replace(out->fd, dest.c_str());
            if (e == EEXIST) continue;
            if (e != 0) {
                std::printf("  Error: cannot name the file %s: %s\n", console_text(stdout, dest).c_str(),
                            std::strerror(e));
                break;
            }
            used.insert(key);
            *written = dest;
            out->named = 0; // the temporary name is gone with the move
            drop_output_file(out);
            return true;
        }
        drop_output_file(out);
        std::printf("  Error: no free output name for %s.\n", console_text(stdout, pic->name).c_str());
        return false;
    }
};

// What became of a picture.
enum : int {
    PICTURE_FAILED = 1,   // with its message
    PICTURE_LEFT_OUT = 2, // marked ignore
    PICTURE_WRITTEN = 3,  // its file is written, and waits for its name
};

// A picture's outcome, with what its naming and message need.
struct PictureResult {
    int outcome;
    int width, height; // of the picture written
    PICINFO pic;       // the record as read
};

// The pictures of a run and what each needs while it is exported.
struct ExportRun {
    const Options &o;
    Exporter &ex;
    std::vector<PICINFO> &pics;
    std::vector<OutputFile> files; // one a picture; only those in progress hold a file
    ColourTransforms *colours;     // --srgb: the conversions, shared by the threads
    int written = 0, left_out = 0, failed = 0;
};

// The bitmaps one thread exports its pictures with, kept from one picture to the next.
struct Scratch {
    BmpRecord bmp{BMP_TYPE_TOPDOWN}, scaled{BMP_TYPE_TOPDOWN}, info{BMP_TYPE_TOPDOWN};
};

// The comment segments (FF FE, each whole) between a JPEG's start and its first scan, taken out
// of `jpeg`; the segments are walked by their lengths, and a file that doesn't walk is left whole.
std::vector<std::string> take_comments(std::string *jpeg)
{
    const std::string &j = *jpeg;
    std::vector<std::string> comments;
    std::string rest = j.substr(0, 2);
    size_t at = 2;
    if (j.size() < 4 || static_cast<unsigned char>(j[0]) != 0xFF || static_cast<unsigned char>(j[1]) != 0xD8) return {};
    while (at + 4 <= j.size() && static_cast<unsigned char>(j[at]) == 0xFF) {
        const unsigned marker = static_cast<unsigned char>(j[at + 1]);
        if (marker == 0xDA) break; // the scan: no more segments to look at
        const size_t length = 2 + (static_cast<size_t>(static_cast<unsigned char>(j[at + 2])) << 8 |
                                   static_cast<unsigned char>(j[at + 3]));
        if (at + length > j.size()) return {};
        if (marker == 0xFE) comments.push_back(j.substr(at, length));
        else rest.append(j, at, length);
        at += length;
    }
    if (comments.empty()) return {};
    rest.append(j, at, std::string::npos);
    jpeg->swap(rest);
    return comments;
}

// Puts the comment segments back after the application segments (APP0 to APP15) that follow the
// JPEG's start, where the transform had them.
void put_comments(std::string *jpeg, const std::vector<std::string> &comments)
{
    const std::string &j = *jpeg;
    size_t at = 2;
    while (at + 4 <= j.size() && static_cast<unsigned char>(j[at]) == 0xFF &&
           (static_cast<unsigned char>(j[at + 1]) & 0xF0) == 0xE0) {
        const size_t length = 2 + (static_cast<size_t>(static_cast<unsigned char>(j[at + 2])) << 8 |
                                   static_cast<unsigned char>(j[at + 3]));
        if (at + length > j.size()) break;
        at += length;
    }
    std::string all;
    for (const std::string &c : comments) all += c;
    jpeg->insert(std::min(at, j.size()), all);
}

// The metadata a lossless copy took over from the picture, made to fit it as every JPEG copy's
// is: EXIF and XMP of its own size, no stale thumbnail, the place left out with
// --strip-location, nothing but the profile with --strip-metadata. Other programs' comments are
// set aside meanwhile and kept as they were (Exiv2 would write them again with a NUL byte at
// their end). A failure leaves the copy's metadata as the transform copied it (its orientation
// already 1), with a warning line.
void refit_metadata(const MetaCopy &copy, const PICINFO &pic, std::vector<unsigned char> *bytes, FILE *log)
{
    MetaSource source;
    if (meta_read_source(pic.path.c_str(), &source) != 0) return;
    std::string warnings;
    meta_source_warnings(source, copy, &warnings);
    std::string jpeg(bytes->begin(), bytes->end());
    const std::vector<std::string> comments = take_comments(&jpeg);
    std::string fitted, why;
    bool xmp_left_out = false;
    if (meta_insert(source, copy, jpeg, &fitted, &why, &xmp_left_out) == META_OK) {
        put_comments(&fitted, comments);
        bytes->assign(fitted.begin(), fitted.end());
        if (xmp_left_out) warnings += "Warning: the picture's XMP packet can't be read: the copy is written without it.\n";
    } else {
        warnings += "Warning: the picture's metadata could not be fitted to the copy (" + why + "): it is kept as the picture has it.\n";
    }
    for (size_t at = 0; at < warnings.size();) {
        const size_t end = warnings.find('\n', at);
        std::fprintf(log, "  %.*s\n", static_cast<int>(end - at), warnings.c_str() + at);
        at = end + 1;
    }
}

// --lossless: writes the picture from its coded blocks when its edits are only a crop and a
// turn. false when it is to be exported the ordinary way (the line printed says why); true when
// it is done, written or failed (as `result` says).
bool export_lossless_picture(ExportRun *run, const PICINFO &pic, OutputFile *file, PictureResult *result, FILE *log)
{
    const Options &o = run->o;
    std::string why = export_lossless_refusal(pic, LosslessAsk{o.sharpen, o.maxdim, o.caption_size});
    if (why.empty() && o.srgb && !colour_source_of_file(pic.path.c_str()).icc.empty())
        why = "--srgb converts the colours of a picture with a colour profile";
    std::vector<unsigned char> bytes;
    LosslessPlan plan;
    if (why.empty() && export_lossless_make(pic, &bytes, &plan, &why) == 0) {
        std::fprintf(log, "  Lossless: %s.\n", plan.note.c_str());
        refit_metadata(run->ex.meta_copy(pic, plan.width, plan.height), pic, &bytes, log);
        if (!run->ex.fill_bytes(bytes, &pic, file, log)) return true;
        result->outcome = PICTURE_WRITTEN;
        result->width = plan.width;
        result->height = plan.height;
        return true;
    }
    std::fprintf(log, "  Not lossless, exported the ordinary way: %s.\n", why.c_str());
    return false;
}

// The colours of the copy `bmp` of `pic` (its last pixels, scaled and captioned): with --srgb
// converted from the picture's profile to sRGB, the copy then given sRGB's profile (also a
// picture without a profile, taken as sRGB); a profile that can't be had whole or used leaves
// the pixels as they are and the copy without a profile, with a warning. Without --srgb the
// pixels stay, and a PNG copy carries the picture's profile as a JPEG copy does; a CMYK JPEG,
// whose profile the decoder applied into sRGB, gives copies in sRGB with sRGB's profile.
CopyColours copy_colours(ExportRun *run, const PICINFO &pic, BMPIMAGE *bmp, FILE *log)
{
    CopyColours c;
    ColourSource source = colour_source_of_file(pic.path.c_str());
    const bool decoded = colour_decoded_to_srgb(source);
    if (!run->o.srgb && !decoded) {
        if (!run->o.png) return c; // the metadata carries the profile
        c.profile = std::move(source.icc);
        if (source.problem != 0)
            std::fprintf(log, "  Warning: %s: the copy is written without it.\n", colour_source_problem(source.problem));
        return c;
    }
    c.replace = true;
    if (source.problem != 0 && !decoded) {
        std::fprintf(log, "  Warning: %s: its colours are taken as they are, the copy has no profile.\n",
                     colour_source_problem(source.problem));
        return c;
    }
    std::string warning;
    if (colour_convert(run->colours, colour_pixels_profile(source), {}, bmp, &warning) == COLOUR_REFUSED) {
        std::fprintf(log, "  Warning: %s, the copy has no profile.\n", warning.c_str());
        return c;
    }
    c.srgb = true;
    c.profile = colour_srgb_profile();
    return c;
}

// Reads, edits, scales and captions the picture and writes it into its output file, printing
// what happens on `out_log`.
void export_picture(ExportRun *run, Scratch *scratch, int index, PictureResult *result, FILE *out_log)
{
    const Options &o = run->o;
    PICINFO &pic = result->pic;
    pic = run->pics[static_cast<size_t>(index)];
    BMPIMAGE &bmp = scratch->bmp.bmp, &scaled = scratch->scaled.bmp, &info = scratch->info.bmp;
    OutputFile *file = &run->files[static_cast<size_t>(index)];
    result->outcome = PICTURE_FAILED;
    if (!wfile_is_regular_file(pic.path.c_str())) {
        std::fprintf(out_log, "  Error: not a file that can be read: %s\n", console_text(out_log, pic.path).c_str());
        return;
    }
    // The stored edits first, without decoding where the format allows: the ignore mark.
    if (picinfo_read(&pic, &info, PICINFO_READ_INFO, nullptr) != 0) {
        std::fprintf(out_log, "  Error: cannot read the picture %s.\n", console_text(out_log, pic.path).c_str());
        return;
    }
    if (pic.skip && !o.include_ignored) {
        std::fprintf(out_log, "  Marked ignore: left out.\n");
        result->outcome = PICTURE_LEFT_OUT;
        return;
    }
    if (o.lossless && export_lossless_picture(run, pic, file, result, out_log)) return;
    // The picture with its edits, all but the caption; the sizes for the scaling and the
    // caption are the edited picture's own.
    if (picinfo_read(&pic, &bmp, PICINFO_READ_PIXELS, out_log) != 0) {
        std::fprintf(out_log, "  Error: cannot read the picture %s.\n", console_text(out_log, pic.path).c_str());
        return;
    }
    picinfo_bmp_apply_picture_edits(&pic, &bmp, o.sharpen, out_log);
    const int w = bmp.width, h = bmp.height;
    double scale = 1.0;
    if (o.maxdim > 0 && std::max(w, h) > o.maxdim) scale = double(o.maxdim) / std::max(w, h);
    // The caption is drawn before scaling, at the size that it has after.
    double caption = o.caption_size;
    if (caption < 0) caption = picinfo_caption_size(h * scale);
    caption /= scale;
    char drawn[sizeof PICINFO{}.caption];
    picinfo_drawn_caption(&pic, drawn, sizeof drawn);
    picinfo_bmp_draw_caption(drawn, &bmp, caption, out_log);

    BMPIMAGE *out = &bmp;
    if (scale < 1.0) {
        const int nx = std::max(1, static_cast<int>(std::lround(bmp.width * scale)));
        const int ny = std::max(1, static_cast<int>(std::lround(bmp.height * scale)));
        if (bmp_resample(&scaled, &bmp, 0, 0, bmp.width, bmp.height, nx, ny) != 0) {
            std::fprintf(out_log, "  Error: no memory to scale the picture.\n");
            return;
        }
        out = &scaled;
    }
    const CopyColours colours = copy_colours(run, pic, out, out_log);
    if (!run->ex.fill(out, &pic, picinfo_write_quality(pic.quality), colours, file, out_log)) return;
    result->outcome = PICTURE_WRITTEN;
    result->width = out->width;
    result->height = out->height;
}

// Before a picture's messages: its announcement.
void announce(ExportRun *run, int index)
{
    std::printf("Picture %d of %d: %s\n", index + 1, static_cast<int>(run->pics.size()),
                console_text(stdout, run->pics[static_cast<size_t>(index)].path).c_str());
    std::fflush(stdout);
}

// After a picture's messages, in the pictures' order: its count, and its file named.
void finish(ExportRun *run, int index, const PictureResult *result)
{
    OutputFile *file = &run->files[static_cast<size_t>(index)];
    if (result->outcome == PICTURE_LEFT_OUT) {
        drop_output_file(file);
        ++run->left_out;
        return;
    }
    if (result->outcome != PICTURE_WRITTEN) {
        drop_output_file(file);
        ++run->failed;
        return;
    }
    std::string dest;
    if (!run->ex.name(&result->pic, file, &dest)) {
        ++run->failed;
        return;
    }
    std::printf("  Written: %s (%d x %d)\n", console_text(stdout, dest).c_str(), result->width, result->height);
    ++run->written;
}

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
    else if (ext.empty() || decode_format_for_name(ext) != &decode_jpeg_format()) ext = ".jpg";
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

namespace {

// The output folder, made when missing; false (reported) when it can't be.
bool make_output_folder(const std::string &folder)
{
    const std::string probe = folder + "/x";
    if (wfile_status(folder.c_str()) == WFILE_FOLDER) return true;
    if (wfile_prepdir(probe.c_str()) == 0 && wfile_status(folder.c_str()) == WFILE_FOLDER) return true;
    std::printf("Cannot make the output folder %s.\n", folder.c_str());
    return false;
}

// How many pictures are exported at a time: -j, else one a processor (at most 256).
int jobs_wanted(const Options &o)
{
    long processors = ::sysconf(_SC_NPROCESSORS_ONLN);
    if (processors < 1) processors = 1;
    return o.jobs > 0 ? o.jobs : static_cast<int>(std::min(processors, 256L));
}

// Whether standard output and error are one terminal: what the program prints there then
// shows in the order it was printed, so a picture's two streams are gathered as one.
bool one_terminal()
{
    struct stat out, err;
    return ::isatty(STDOUT_FILENO) && ::fstat(STDOUT_FILENO, &out) == 0 && ::fstat(STDERR_FILENO, &err) == 0 &&
           out.st_dev == err.st_dev && out.st_ino == err.st_ino && out.st_rdev == err.st_rdev;
}

// A stream gathering text in memory, its text taken when it is closed.
struct TextStream {
    char *text = nullptr;
    size_t size = 0;
    FILE *stream = ::open_memstream(&text, &size);
    TextStream() = default;
    TextStream(const TextStream &) = delete;
    TextStream &operator=(const TextStream &) = delete;
    ~TextStream()
    {
        if (stream) std::fclose(stream);
        std::free(text);
    }
    std::string take()
    {
        if (stream) std::fclose(stream);
        stream = nullptr;
        std::string all = text ? std::string(text, size) : std::string();
        std::free(text);
        text = nullptr;
        return all;
    }
};

// The stream the calling thread gathers its picture's messages in (null: they are printed at
// once). The memory wrappers' failure reports go there too, in the picture's place.
thread_local FILE *gathered_messages = nullptr;

void report_memory(const char *text)
{
    if (gathered_messages) afprintf(gathered_messages, "%s", text);
    else console_print(text);
}

// A picture exported by a thread of its own, waiting for its turn: what it printed on either
// stream (on one terminal: both in `out`), and its result.
struct Piece {
    bool done = false;
    std::string out, err;
    PictureResult result{};
};

// Exports picture `index` on this thread, its messages gathered into `piece`: its own
// prints, and what the layers below print on the log they are given and on the thread's
// error stream (console_errors).
void export_gathered(ExportRun *run, Scratch *scratch, int index, bool one, Piece *piece)
{
    TextStream out, err;
    FILE *err_stream = one ? out.stream : err.stream;
    if (!out.stream || !err_stream) {
        piece->result.outcome = PICTURE_FAILED;
        piece->out = "  Error: no memory for the picture's messages.\n";
        return;
    }
    console_set_errors(err_stream);
    gathered_messages = out.stream;
    export_picture(run, scratch, index, &piece->result, out.stream);
    gathered_messages = nullptr;
    console_set_errors(nullptr);
    piece->out = out.take();
    if (!one) piece->err = err.take();
}

// Shows a picture's gathered text on `stream`. It was printed into memory, not onto a
// terminal, so on a terminal its control characters are shown escaped (line breaks and tabs
// kept), as file names in messages always are there.
void show_text(const std::string &text, FILE *stream)
{
    if (!text.empty()) console_write_text(stream, text, true);
}

// Exports every picture of `run`, up to `jobs` at a time on as many threads: read, edited
// and written into an unnamed file, with its messages gathered. Their names and messages
// follow the pictures' order, so the files written, their names and what is printed are
// those of one picture at a time. At most twice `jobs` pictures are in progress: those being
// exported, and those done and waiting for their turn, which hold only their file and their
// messages. Returns 0.
int export_all(ExportRun *run, int jobs)
{
    const int count = static_cast<int>(run->pics.size());
    const int threads = std::min(jobs, count);
    if (threads <= 1) {
        // One picture after another on this thread, printing as it goes.
        Scratch scratch;
        for (int i = 0; i < count; ++i) {
            announce(run, i);
            PictureResult result{};
            export_picture(run, &scratch, i, &result, stdout);
            finish(run, i, &result);
        }
        bmp_caption_release();
        return 0;
    }

    const bool one = one_terminal();
    const int window = 2 * threads;
    std::vector<Piece> pieces(static_cast<size_t>(window));
    auto slot = [&](int index) -> Piece & { return pieces[static_cast<size_t>(index % window)]; };
    std::mutex lock;
    std::condition_variable changed;
    int next_start = 0, next_finish = 0; // under `lock`

    auto work = [&] {
        Scratch scratch;
        for (;;) {
            int i;
            {
                std::unique_lock<std::mutex> hold(lock);
                changed.wait(hold, [&] { return next_start >= count || next_start < next_finish + window; });
                if (next_start >= count) break;
                i = next_start++;
            }
            Piece done;
            export_gathered(run, &scratch, i, one, &done);
            done.done = true;
            {
                const std::lock_guard<std::mutex> hold(lock);
                slot(i) = std::move(done);
            }
            changed.notify_all();
        }
        bmp_caption_release();
    };
    std::vector<std::thread> workers;
    for (int k = 0; k < threads; ++k) workers.emplace_back(work);

    for (int i = 0; i < count; ++i) {
        Piece next;
        {
            std::unique_lock<std::mutex> hold(lock);
            changed.wait(hold, [&] { return slot(i).done; });
            next = std::move(slot(i));
            slot(i) = Piece{};
        }
        announce(run, i);
        if (one) {
            show_text(next.out, stdout);
        } else {
            std::fflush(stdout);
            show_text(next.err, stderr);
            show_text(next.out, stdout);
        }
        finish(run, i, &next.result);
        {
            const std::lock_guard<std::mutex> hold(lock);
            next_finish = i + 1;
        }
        changed.notify_all();
    }
    for (std::thread &t : workers) t.join();
    for (OutputFile &f : run->files) drop_output_file(&f);
    return 0;
}

} // namespace

int export_main(int argc, char **argv)
{
    zyq_mem_set_report(report_memory);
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
    if (!make_output_folder(o.folder)) return EXPORT_FAILED;

    const MetaLibrary metadata_library; // before any picture is written
    Exporter ex{o, 0644, {}};
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ex.file_mode = 0666 & ~mask;

    ColourTransforms colours;
    ExportRun run{o, ex, pics, std::vector<OutputFile>(pics.size()), &colours};
    run.failed = missing;
    if (const int stopped = export_all(&run, jobs_wanted(o))) {
        std::fflush(stdout);
        return stopped;
    }
    std::printf("Written: %d, left out: %d, failed: %d.\n", run.written, run.left_out, run.failed);
    return run.failed ? EXPORT_FAILED : EXPORT_OK;
}

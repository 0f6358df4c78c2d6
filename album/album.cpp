#include "album/album.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <fcntl.h>
#include <locale.h>
#include <getopt.h>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "album/album_html.h"
#include "album/album_store.h"
#include "album/weblist.h"
#include "bmp/bmp.h"
#include "bmp/bmp_jpeg.h"
#include "decode/bmp_read.h"
#include "decode/picture_formats.h"
#include "bmp/bmp_resample.h"
#include "bmp/bmp_write.h"
#include "console/console.h"
#include "platform/holders.h"
#include "files/wfile_path.h"
#include "gather/picture_names.h"
#include "mem/zyq_mem.h"
#include "colour/colour_convert.h"
#include "colour/colour_profile.h"
#include "meta/meta_copy.h"
#include "picinfo/date_sort.h"
#include "picinfo/drawn_caption.h"
#include "picinfo/edit_values.h"
#include "picinfo/picinfo_bmp.h"
#include "picinfo/picinfo_read.h"
#include "version/kadrex_version.h"

namespace {

constexpr const char USAGE[] =
    "Usage: kadrex-album [options] -o FOLDER [NAME...]\n"
    "\n"
    "Makes a web album in FOLDER: an index page with a grid of thumbnails and one page for each\n"
    "picture, with the picture's stored edits applied and its caption on the page.\n"
    "Without NAME the web list ~/kadrex-web/weblist.txt that kadrex appends to is read. A NAME\n"
    "whose first line is \"include:\" is read as a web list; other NAMEs are pictures, wildcards,\n"
    "folders (their pictures of every format read, by extension; PDF and PostScript files only\n"
    "when named) or .txt files listing pictures, as kadrex takes them.\n"
    "\n"
    "Options:\n"
    "  -o, --output FOLDER  where the album is written (made when missing)\n"
    "      --block N        use block N of a web list (from 1, in file order; default: the last)\n"
    "      --blocks         list the blocks of the web list and end\n"
    "  -j, --jobs N         pictures made at once (default: one a processor)\n"
    "      --keep-location  keep the place the photos were taken (GPS) in the album's pictures\n"
    "  -h, --help           show this text\n"
    "      --version        show the version\n"
    "\n"
    "The album's pictures keep the photos' EXIF (date taken, camera, exposure), XMP and colour\n"
    "profile, without the place they were taken unless --keep-location is given: a web album is\n"
    "public.\n"
    "A re-run makes only what changed and removes the files of pictures no longer in the album;\n"
    "files in FOLDER that the album did not write are never replaced or removed. One run at a\n"
    "time works on a FOLDER (a second waits for it); a stopped run is completed by the next.\n"
    "Exit status: 0 done, 1 a picture failed (or none was found), 2 a wrong command line.\n";

constexpr const char PROGRAM[] = "kadrex-album";
// The -j message in parse_options spells out 256 as plain text, so the two have to change
// together.
constexpr int MAX_JOBS = 256;
// Applied before suffixes such as "-2" and "-t.jpg" are added, so finished file names run a little
// longer than this.
constexpr size_t MAX_STEM = 80;

struct Options {
    std::string folder;
    int block = 0; // 0: the last
    bool list_blocks = false;
    int jobs = 0; // 0: one a processor
    bool keep_location = false;
    std::vector<std::string> names;
};

int usage_error(const std::string &what)
{
    std::fprintf(stderr, "%s: %s (see '%s --help')\n", PROGRAM, console_text(stderr, what).c_str(), PROGRAM);
    return ALBUM_USAGE;
}

// Accepts decimal text only when the whole string is used up: "12x" stops at the 'x' and an empty
// string leaves `end` at the start, and both fail. The range is tested on the long before the
// cast, so a number too big for an int is refused and not cut down. On failure `*out` keeps its
// value.
bool read_int(const char *text, int lo, int hi, int *out)
{
    char *end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || errno != 0 || v < lo || v > hi) return false;
    *out = static_cast<int>(v);
    return true;
}

enum { OPT_BLOCK = 1000, OPT_BLOCKS, OPT_VERSION, OPT_KEEP_LOCATION };

// 0 when the options were read; -1 after --help or --version (the run ends with 0);
// otherwise the exit status to end with.
int parse_options(int argc, char **argv, Options *o)
{
    static const option longopts[] = {
        {"output", required_argument, nullptr, 'o'}, {"block", required_argument, nullptr, OPT_BLOCK},
        {"blocks", no_argument, nullptr, OPT_BLOCKS}, {"jobs", required_argument, nullptr, 'j'},
        {"help", no_argument, nullptr, 'h'},         {"version", no_argument, nullptr, OPT_VERSION},
        {"keep-location", no_argument, nullptr, OPT_KEEP_LOCATION}, {nullptr, 0, nullptr, 0},
    };
    opterr = 0;
    optind = 1;
    for (;;) {
        const int prev = optind;
        const int c = getopt_long(argc, argv, ":o:j:h", longopts, nullptr);
        if (c == -1) break;
        const char *arg = prev < argc ? argv[prev] : "";
        switch (c) {
        case 'o':
            if (optarg[0] == '\0') return usage_error("option -o needs a folder");
            o->folder = optarg;
            break;
        case 'j':
            if (!read_int(optarg, 1, MAX_JOBS, &o->jobs))
                return usage_error(std::string("-j needs a number from 1 to 256: ") + optarg);
            break;
        case OPT_BLOCK:
            if (!read_int(optarg, 1, INT_MAX, &o->block))
                return usage_error(std::string("--block needs a block number, 1 or more: ") + optarg);
            break;
        case OPT_BLOCKS: o->list_blocks = true; break;
        case OPT_KEEP_LOCATION: o->keep_location = true; break;
        case 'h': std::fputs(USAGE, stdout); return -1;
        case OPT_VERSION: std::printf("%s %s (commit %s)\n", PROGRAM, KADREX_VERSION, KADREX_COMMIT); return -1;
        case ':': return usage_error(std::string("option ") + arg + " needs a value");
        default:
            if (optopt && optopt < 256) return usage_error(std::string("unknown option -") + static_cast<char>(optopt));
            return usage_error(std::string("unknown option ") + arg);
        }
    }
    for (int i = optind; i < argc; ++i) o->names.emplace_back(argv[i]);
    if (!o->list_blocks && o->folder.empty()) return usage_error("no album folder: give one with -o FOLDER");
    return 0;
}

// Reads the whole file in binary. When the file cannot be opened `*text` is left as it was; when
// reading breaks off it holds the part read so far, so callers have to look at the result before
// using the text.
bool read_file(const std::string &name, std::string *text)
{
    FileHandle f = file_open(name.c_str(), "rb");
    if (!f) return false;
    char buf[65536];
    size_t n;
    text->clear();
    while ((n = std::fread(buf, 1, sizeof buf, f.get())) > 0) text->append(buf, n);
    return std::ferror(f.get()) == 0;
}

// "a/b/c" gives "a/b", "/x" gives "/" and a bare "x" gives ".", so the result can be used as a
// folder in each case.
std::string folder_of(const std::string &path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string base_of(const std::string &path)
{
    // Backslashes count as separators too, so a list entry written as pics\cat.jpg still yields
    // the name "cat.jpg".
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A name (or a line of a file) from outside as it is printed: on a terminal its control
// characters are shown escaped, by the rule kadrex-export prints names with.
std::string shown_name(std::string_view text) { return console_text(stdout, text); }

std::string current_folder()
{
    char buf[4096];
    return ::getcwd(buf, sizeof buf) ? std::string(buf) : std::string(".");
}

// The file's full name, without "." and ".." and links between.
std::string absolute(const std::string &path)
{
    char buf[PATH_MAX];
    // realpath needs the file to exist. When it fails, the name is only made to start at the root,
    // and any ".." or link in it stays.
    if (::realpath(path.c_str(), buf)) return buf;
    if (!path.empty() && path[0] == '/') return path;
    return current_folder() + "/" + path;
}

// Uses stat, so a link to a picture counts as a picture. Album::intact uses lstat on purpose, so
// there a link is not taken for one of the album's own files.
bool is_regular(const std::string &path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A picture to place in the album.
struct Source {
    std::string path; // absolute
    std::string name; // file name, for messages and alt text
};

// What the command line boils down to. Pictures from web lists come first, in list order, followed
// by those of the other names in date order. The settings come from the first web list that was
// used and keep their defaults when there is none.
struct Gathered {
    ALBUM_SETTINGS settings;
    bool from_list = false;
    std::vector<Source> pictures;
    int missing = 0; // named but found nowhere
};

// Reads the web list `file`, takes block `want` (0: the last) and resolves its pictures.
// false with a message when the list can't be read or has no such block.
bool add_weblist(const std::string &file, const std::string &text, int want, Gathered *g)
{
    std::vector<std::string> warnings;
    std::vector<WEBLIST_BLOCK> blocks = weblist_parse(text, &warnings);
    const std::string shown = shown_name(file);
    for (const auto &w : warnings) std::printf("%s: %s\n", shown.c_str(), shown_name(w).c_str());
    if (blocks.empty()) {
        std::printf("%s: no block in the web list.\n", shown.c_str());
        return false;
    }
    if (want > static_cast<int>(blocks.size())) {
        std::printf("%s: no block %d; the web list has %zu.\n", shown.c_str(), want, blocks.size());
        return false;
    }
    const WEBLIST_BLOCK &b = blocks[want > 0 ? static_cast<size_t>(want - 1) : blocks.size() - 1];
    if (!g->from_list) {
        g->settings = b.settings;
        g->from_list = true;
    }
    // Relative names (kadrex writes absolute ones; older lists have relative ones): against the
    // block's path: folder (itself relative to the list's folder), then against the current
    // folder. A name found in both, as two different files, is reported and the first taken.
    const std::string list_folder = folder_of(absolute(file));
    std::string base = b.settings.path;
    if (base.empty()) base = ".";
    if (base[0] != '/') base = list_folder + "/" + base;
    for (const auto &p : b.pictures) {
        std::string found;
        if (!p.name.empty() && p.name[0] == '/') {
            if (is_regular(p.name)) found = absolute(p.name);
        } else {
            std::vector<std::string> candidates;
            for (const std::string &c : {base + "/" + p.name, p.name})
                if (is_regular(c) && std::find(candidates.begin(), candidates.end(), absolute(c)) == candidates.end())
                    candidates.push_back(absolute(c));
            if (!candidates.empty()) found = candidates.front();
            if (candidates.size() > 1) {
                std::printf("%s: line %d: %s is found in more than one folder; the first is taken (the path: "
                            "folder before the current folder):\n",
                            shown.c_str(), p.line, shown_name(p.name).c_str());
                for (const auto &c : candidates) std::printf("  %s\n", shown_name(c).c_str());
            }
        }
        if (found.empty()) {
            std::printf("%s: line %d: picture not found, left out: %s\n", shown.c_str(), p.line, shown_name(p.name).c_str());
            ++g->missing;
            continue;
        }
        g->pictures.push_back({found, base_of(p.name)});
    }
    return true;
}

// Other names, taken as kadrex takes them, in date order.
void add_names(const std::vector<std::string> &names, Gathered *g)
{
    if (names.empty()) return;
    int total = 0;
    for (const auto &n : names) cmdline_add_pictures(n.c_str(), &total, 0, nullptr, GatherFolders::picture_files);
    // Never an empty array: without records the gathering would count (and report) again.
    std::vector<PICINFO> pics(static_cast<size_t>(std::max(1, total)));
    int stored = 0;
    for (const auto &n : names) cmdline_add_pictures(n.c_str(), &stored, total, pics.data(), GatherFolders::picture_files);
    picinfo_date_sort(pics.data(), stored);
    for (int i = 0; i < stored; ++i) {
        const PICINFO &p = pics[static_cast<size_t>(i)];
        if (!is_regular(p.path)) {
            std::printf("Picture not found, left out: %s\n", shown_name(p.path).c_str());
            ++g->missing;
            continue;
        }
        g->pictures.push_back({absolute(p.path), p.name});
    }
}

std::string default_weblist()
{
    const char *home = std::getenv("HOME");
    return std::string(home && home[0] ? home : ".") + "/kadrex-web/weblist.txt";
}

// What a file is made from, as a number kept in the album's record.
uint64_t fnv1a(std::string_view s, uint64_t h = 1469598103934665603ull)
{
    for (char c : s) {
        h ^= static_cast<unsigned char>(c);
        h *= 1099511628211ull;
    }
    return h;
}

// ---- Pictures ----

// How much longer than the side given the free side of a box may be: a panorama's
// thumbnail stays a strip a grid cell can hold, and a 20000 x 1 picture no 3,000,000-pixel one.
constexpr int MAX_BOX_ASPECT = 4;

// A box filled by a picture of w x h: both sides given, the picture fits inside; one side
// -1, that side follows the picture's aspect ratio, up to MAX_BOX_ASPECT times the side given.
// Never below 1 pixel.
void fit_box(int w, int h, int box_w, int box_h, bool enlarge, int *out_w, int *out_h)
{
    if (box_w <= 0 && box_h > 0) box_w = box_h * MAX_BOX_ASPECT;
    if (box_h <= 0 && box_w > 0) box_h = box_w * MAX_BOX_ASPECT;
    double scale;
    if (box_w <= 0 && box_h <= 0) scale = 1.0;
    else scale = std::min(double(box_w) / w, double(box_h) / h);
    if (!enlarge) scale = std::min(scale, 1.0);
    *out_w = std::max(1, static_cast<int>(std::lround(w * scale)));
    *out_h = std::max(1, static_cast<int>(std::lround(h * scale)));
}

// The decoding at a reduced size of the format the name gives (JPEG's DCT scaling), or null.
auto scaled_reader(const std::string &path)
{
    const PictureFormat *format = decode_format_for_name(path);
    return format ? format->read_scaled : nullptr;
}

// One character of UTF-8 text at `p` (of `n` bytes): its code and length; length 0 for a byte
// that begins no valid character.
size_t utf8_char(const unsigned char *p, size_t n, wchar_t *code)
{
    const unsigned c = p[0];
    size_t len = c < 0x80 ? 1 : c >= 0xC2 && c < 0xE0 ? 2 : c >= 0xE0 && c < 0xF0 ? 3 : c >= 0xF0 && c < 0xF5 ? 4 : 0;
    if (len == 0 || len > n) return 0;
    unsigned v = len == 1 ? c : c & (0x3Fu >> (len - 1));
    for (size_t i = 1; i < len; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        v = v << 6 | (p[i] & 0x3Fu);
    }
    static constexpr unsigned least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (v < least[len] || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
    *code = static_cast<wchar_t>(v);
    return len;
}

// Whether a character is a letter or a digit, of any script.
bool letter_or_digit(wchar_t c)
{
    if (c < 0x80) return std::isalnum(static_cast<int>(c)) != 0;
    static const locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    return utf8 != nullptr && ::iswalnum_l(static_cast<wint_t>(c), utf8) != 0;
}

// The picture's stem: its file name without extension, in letters and digits (of any script,
// as UTF-8), '_' and '-' only, so that it is safe in every URL and on every file system. A name
// without a letter or digit becomes "picture" (then "picture-2" ...).
std::string stem_of(const std::string &name)
{
    std::string_view in = name;
    const size_t dot = in.rfind('.');
    if (dot != std::string::npos && dot > 0) in = in.substr(0, dot);
    std::string s;
    bool any = false;
    for (size_t i = 0; i < in.size();) {
        wchar_t c = 0;
        const size_t len = utf8_char(reinterpret_cast<const unsigned char *>(in.data()) + i, in.size() - i, &c);
        if (len == 0) {
            if (s.size() + 1 > MAX_STEM) break;
            s += '-';
            ++i;
            continue;
        }
        const bool keep = letter_or_digit(c);
        any = any || keep;
        const size_t add = keep || c == '_' || c == '-' ? len : 1;
        if (s.size() + add > MAX_STEM) break;
        s += keep || c == '_' || c == '-' ? std::string(in.substr(i, len)) : "-";
        i += len;
    }
    return any ? s : std::string("picture");
}

// The date shown as one number that sorts as the dates do.
int64_t shown_time(const struct tm &d)
{
    return ((((int64_t{d.tm_year} * 16 + d.tm_mon) * 32 + d.tm_mday) * 32 + d.tm_hour) * 64 + d.tm_min) * 64 + d.tm_sec;
}

std::string lower(std::string s)
{
    for (auto &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string thumb_file(const std::string &stem) { return "img/" + stem + "-t.jpg"; }
std::string medium_file(const std::string &stem) { return "img/" + stem + "-m.jpg"; }
std::string full_file(const std::string &stem) { return "img/" + stem + "-f.jpg"; }
constexpr int MAX_DENSITY = 3; // thumbnails for screens of up to 3 device pixels a CSS pixel
// Medium pictures only at 1: a copy at 2 and 3 doubles a run's time and triples its memory
// (24-megapixel photos are then read at half size instead of a quarter, and 5 times the pixels
// encoded), where the thumbnails' cost 6 %.
constexpr int MAX_MEDIUM_DENSITY = 1;

// Every copy of a picture: thumbnail and medium picture at each density made, and the
// full-size copy when made.
std::vector<std::string> copy_files(const std::string &stem, const ALBUM_ENTRY &e)
{
    std::vector<std::string> rels = {thumb_file(stem), medium_file(stem)};
    for (int d = 2; d <= e.thumb_x; ++d) rels.push_back(album_copy_file(stem, 't', d));
    for (int d = 2; d <= e.med_x; ++d) rels.push_back(album_copy_file(stem, 'm', d));
    if (e.full_w > 0) rels.push_back(full_file(stem));
    return rels;
}
std::string page_file(const std::string &stem) { return stem + ".html"; }

enum class Outcome { placed, ignored, failed };

// `outcome` starts as failed, so run can return early with just a message and the picture counts
// as failed. `entry` goes on the pages only when the picture was placed.
struct Result {
    Outcome outcome = Outcome::failed;
    bool made = false; // its pictures were written this run
    ALBUM_ENTRY entry;
    std::string message;
};

struct Maker {
    ALBUM_STORE &album;
    const ALBUM_SETTINGS &s;
    bool keep_location; // the copies keep the photos' GPS data
    ColourTransforms &colours; // the conversions to sRGB, shared by the workers

    // Decodes the picture once, at the smallest DCT scale that still gives every copy in
    // full detail, applies the stored edits and writes the copies.
    bool make(const Source &src, const PICINFO &pic, const ALBUM_ENTRY &e, const std::string &stem, uint64_t key,
              std::string *error, std::string *warnings)
    {
        int ew, eh;
        picinfo_edited_size(&pic, &ew, &eh);
        int denom = 1;
        const auto read_scaled = scaled_reader(src.path);
        if (e.full_w == 0 && read_scaled) {
            const double need = std::max({double(e.med_w * e.med_x) / ew, double(e.med_h * e.med_x) / eh,
                                          double(e.thumb_w * e.thumb_x) / ew, double(e.thumb_h * e.thumb_x) / eh});
            for (int d : {8, 4, 2})
                if (1.0 / d >= need) {
                    denom = d;
                    break;
                }
        }
        BmpRecord held_bmp;
        BMPIMAGE &bmp = held_bmp.bmp;

        int r;
        if (read_scaled) {
            r = read_scaled(&bmp, src.path.c_str(), 8 / denom);
        } else {
            r = bmp_read(&bmp, src.path.c_str(), nullptr); // Ghostscript's pages take their turns inside
        }
        if (r != 0 || bmp.data == nullptr) {
            *error = "cannot decode the picture (status " + std::to_string(r) + ")";
            return false;
        }
        // The stored edits in the pixels of the decoded size.
        PICINFO scaled = pic;
        picinfo_scale_crop(&scaled, bmp.width, bmp.height);
        picinfo_bmp_apply_edits(&scaled, &bmp, 0, 0.0, nullptr);
        // The web's colours: the decoded picture converted once from its profile to sRGB, every
        // copy made from it then tagged sRGB. One whose profile can't be used keeps its pixels,
        // its copies no profile.
        const ColourSource colour = colour_source_of_file(src.path.c_str());
        std::string colour_warning;
        bool srgb = true;
        if (colour.problem != 0) {
            colour_warning = std::string(colour_source_problem(colour.problem)) + ": its colours are taken as they are";
            srgb = false;
        } else if (colour_convert(&colours, colour_pixels_profile(colour), {}, &bmp, &colour_warning) == COLOUR_REFUSED) {
            srgb = false;
        }
        if (!colour_warning.empty()) *warnings += "Warning: " + colour_warning + ", the copies have no profile.\n";

        // Each copy scaled from the decoded picture, the thumbnails from the smallest copy that
        // still holds their pixels. A copy is written as it is made, straight into its file, and
        // let go once no copy still to come is made from it: a worker holds the decoded picture
        // and its medium copies, then the medium copies and one thumbnail, never every copy.
        // Each copy carries the photo's metadata (meta/meta_copy.h), read once. No caption goes
        // into it: the caption is on the pages, and a new caption leaves the copies as they are.
        const int quality = picinfo_write_quality(pic.quality);
        MetaSource meta;
        MetaCopy kept;
        kept.keep_location = keep_location;
        kept.replace_profile = true;
        kept.profile_is_srgb = srgb;
        if (srgb) kept.profile = colour_srgb_profile();
        if (meta_read_source(src.path.c_str(), &meta) == 0) meta_source_warnings(meta, kept, warnings);
        auto write_copy = [&](const std::string &rel, const BMPIMAGE *copy) {
            MetaCopy fitted = kept;
            fitted.width = copy->width;
            fitted.height = copy->height;
            std::string once;
            const bool written = album_store_write_from(
                &album, rel, key,
                [&](FILE *f) {
                    std::string jpeg;
                    if (meta_encode_jpeg(copy, quality, meta, fitted, &jpeg, &once) != 0) return false;
                    return std::fwrite(jpeg.data(), 1, jpeg.size(), f) == jpeg.size();
                },
                error);
            // A warning of the metadata's copying is the same for every copy: said once.
            if (warnings->find(once) == std::string::npos) *warnings += once;
            return written;
        };
        auto scale = [&](BMPIMAGE *to, const BMPIMAGE *from, int w, int h) {
            if (bmp_resample(to, from, 0, 0, from->width, from->height, w, h) == 0) return true;
            *error = "no memory to scale the picture";
            return false;
        };
        std::vector<BmpRecord> held_mediums(static_cast<size_t>(e.med_x));
        std::vector<const BMPIMAGE *> mediums;
        bool bmp_needed = e.full_w > 0;
        for (int d = 1; d <= e.med_x; ++d) {
            const int w = std::min(bmp.width, e.med_w * d), h = std::min(bmp.height, e.med_h * d);
            BMPIMAGE *m = &held_mediums[static_cast<size_t>(d - 1)].bmp;
            if (bmp.width == w && bmp.height == h) {
                mediums.push_back(&bmp);
                bmp_needed = true;
            } else {
                if (!scale(m, &bmp, w, h)) return false;
                mediums.push_back(m);
            }
        }
        // What each thumbnail is made from.
        std::vector<const BMPIMAGE *> thumb_from;
        for (int d = 1; d <= e.thumb_x; ++d) {
            const int w = e.thumb_w * d, h = e.thumb_h * d;
            const BMPIMAGE *from = &bmp;
            for (const BMPIMAGE *m : mediums)
                if (m->width >= w && m->height >= h && m->width < from->width) from = m;
            if (from == &bmp) bmp_needed = true;
            thumb_from.push_back(from);
        }
        if (!bmp_needed) bmp_free(&bmp);
        for (int d = 1; d <= e.med_x; ++d)
            if (!write_copy(album_copy_file(stem, 'm', d), mediums[static_cast<size_t>(d - 1)])) return false;
        for (int d = 1; d <= e.thumb_x; ++d) {
            const BMPIMAGE *from = thumb_from[static_cast<size_t>(d - 1)];
            const int w = e.thumb_w * d, h = e.thumb_h * d;
            if (from->width == w && from->height == h) {
                if (!write_copy(album_copy_file(stem, 't', d), from)) return false;
                continue;
            }
            BmpRecord thumb;
            if (!scale(&thumb.bmp, from, w, h) || !write_copy(album_copy_file(stem, 't', d), &thumb.bmp)) return false;
        }
        return e.full_w == 0 || write_copy(full_file(stem), &bmp);
    }

    Result run(const Source &src, const std::string &stem)
    {
        Result res;
        PICINFO pic{};
        pic.path = src.path;
        pic.name = src.name;
        struct stat st;
        if (::stat(pic.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            res.message = "Error: not a file that can be read";
            return res;
        }
        {
            BmpRecord info;
            const int r = picinfo_read(&pic, info.get(), PICINFO_READ_INFO, nullptr);
            if (r != 0) {
                res.message = "Error: cannot read the picture";
                return res;
            }
            // The caption as kadrex-export draws it: another program's comment ("Created with
            // GIMP", "CREATOR: gd-jpeg ...") is none.
            char drawn[sizeof pic.caption];
            picinfo_drawn_caption(&pic, drawn, sizeof drawn);
            std::memcpy(pic.caption, drawn, sizeof drawn);
        }
        if (pic.skip) {
            res.outcome = Outcome::ignored;
            res.message = "marked ignore: left out";
            return res;
        }
        int ew, eh;
        picinfo_edited_size(&pic, &ew, &eh);
        if (ew <= 0 || eh <= 0) {
            res.message = "Error: the picture has no pixels";
            return res;
        }
        ALBUM_ENTRY &e = res.entry;
        e = ALBUM_ENTRY{.stem = stem, .name = src.name, .caption = pic.caption, .date = pic.date_text,
                        .time = pic.time_text, .orig_w = pic.width, .orig_h = pic.height, .file_size = st.st_size,
                        .shown_time = shown_time(pic.date)};
        const int tb_h = s.thumbwidth <= 0 && s.thumbheight <= 0 ? 150 : s.thumbheight;
        fit_box(ew, eh, s.thumbwidth, tb_h, true, &e.thumb_w, &e.thumb_h);
        fit_box(ew, eh, s.medwidth, s.medheight, false, &e.med_w, &e.med_h);
        if (s.hires) {
            e.full_w = ew;
            e.full_h = eh;
        }
        // Sharper copies for dense screens, where the picture has the pixels for them.
        for (int d = 2; d <= MAX_DENSITY; ++d) {
            if (ew >= e.thumb_w * d && eh >= e.thumb_h * d) e.thumb_x = d;
            if (d <= MAX_MEDIUM_DENSITY && ew >= e.med_w * d && eh >= e.med_h * d) e.med_x = d;
        }

        // What the copies are made from: the file's bytes but for its caption and stored edits
        // (a new caption leaves the copies as they are), the stored edits and the sizes.
        STORE_HASH pixels;
        if (!album_store_source(&album, src.path, st, &pixels)) {
            res.message = "Error: cannot read the picture";
            return res;
        }
        char desc[512];
        std::snprintf(desc, sizeof desc, "images 3|%016llx%016llx|%s|%d %d|%d %d|%d %d|%d %d|%d %d|location %d",
                      static_cast<unsigned long long>(pixels.hi), static_cast<unsigned long long>(pixels.lo),
                      picinfo_edits_key(pic).c_str(), pic.width, pic.height, e.thumb_w, e.thumb_h, e.med_w, e.med_h,
                      e.full_w, e.full_h, e.thumb_x, e.med_x, keep_location ? 1 : 0);
        const uint64_t key = fnv1a(src.path, fnv1a(desc));

        const std::vector<std::string> rels = copy_files(stem, e);
        std::vector<const STORE_FILE *> was;
        for (const auto &rel : rels) {
            const STORE_FILE *f = album_store_own(&album, rel);
            if (f && f->key == key) was.push_back(f);
        }
        if (was.size() == rels.size()) {
            for (size_t i = 0; i < rels.size(); ++i) album_store_keep(&album, rels[i], *was[i]);
            res.outcome = Outcome::placed;
            res.message = "unchanged";
            return res;
        }
        std::string error, warnings;
        if (!make(src, pic, e, stem, key, &error, &warnings)) {
            res.message = "Error: " + error;
            return res;
        }
        res.outcome = Outcome::placed;
        res.made = true;
        char buf[128];
        std::snprintf(buf, sizeof buf, "made (thumbnail %d x %d, picture %d x %d)", e.thumb_w, e.thumb_h, e.med_w,
                      e.med_h);
        res.message = buf;
        // Each warning on a line of its own under the picture's line.
        if (!warnings.empty()) res.message += "\n" + warnings.substr(0, warnings.size() - 1);
        return res;
    }
};

// A web list's text; false, with the message printed, when the file cannot be read (the
// message `unreadable` names it) or, when `must_be_list`, when it is no web list.
bool read_weblist(const std::string &file, const char *unreadable, bool must_be_list, std::string *text)
{
    if (!read_file(file, text)) {
        std::printf(unreadable, shown_name(file).c_str());
        return false;
    }
    if (must_be_list && !weblist_looks_like(*text)) {
        std::printf("%s: not a web list.\n", shown_name(file).c_str());
        return false;
    }
    return true;
}

int list_blocks(const std::vector<std::string> &files)
{
    int status = ALBUM_OK;
    for (const auto &file : files) {
        std::string text;
        if (!read_weblist(file, "%s: cannot be read.\n", true, &text)) {
            status = ALBUM_FAILED;
            continue;
        }
        const std::vector<WEBLIST_BLOCK> blocks = weblist_parse(text, nullptr);
        std::printf("%s: %zu block%s\n", shown_name(file).c_str(), blocks.size(), blocks.size() == 1 ? "" : "s");
        for (size_t i = 0; i < blocks.size(); ++i) {
            const auto &p = blocks[i].pictures;
            std::printf("%zu: %zu picture%s (line %d)", i + 1, p.size(), p.size() == 1 ? "" : "s", blocks[i].line);
            if (!p.empty())
                std::printf(", first %s, last %s", shown_name(p.front().name).c_str(), shown_name(p.back().name).c_str());
            std::printf("\n");
        }
    }
    return status;
}

// The first bytes of a file, enough to tell a web list from a picture: a name on the command
// line may be a picture of gigabytes.
bool read_head(const std::string &name, std::string *text)
{
    static constexpr size_t HEAD = 65536;
    FdHandle fd(::open(name.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.ok()) return false;
    text->resize(HEAD);
    size_t got = 0;
    while (got < HEAD) {
        const ssize_t n = ::read(fd.get(), text->data() + got, HEAD - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    text->resize(got);
    return true;
}

} // namespace

namespace {

// The names given that are web lists, and the others (pictures, folders, wildcards, list
// files); without names, the default web list.
void split_names(const Options &o, std::vector<std::string> *lists, std::vector<std::string> *others)
{
    if (o.names.empty()) {
        lists->push_back(default_weblist());
        return;
    }
    for (const auto &n : o.names) {
        std::string text;
        if (is_regular(n) && read_head(n, &text) && weblist_looks_like(text)) lists->push_back(n);
        else others->push_back(n);
    }
}

// The pictures of the web lists (their settings too) and of the other names; false when a
// web list could not be read or used.
bool gather_pictures(const Options &o, const std::vector<std::string> &lists, const std::vector<std::string> &others,
                     Gathered *g)
{
    bool ok = true;
    for (const auto &file : lists) {
        std::string text;
        if (!read_weblist(file, "Cannot read the web list %s.\n", o.block > 0, &text)) {
            ok = false;
            continue;
        }
        if (!add_weblist(file, text, o.block, g)) ok = false;
    }
    add_names(others, g);
    // A picture named twice is shown once, where it was first named.
    std::unordered_set<std::string> seen;
    std::vector<Source> once;
    for (auto &p : g->pictures) {
        if (seen.insert(p.path).second) once.push_back(std::move(p));
        else std::printf("Named again, shown once: %s\n", console_text(stdout, p.path).c_str());
    }
    g->pictures = std::move(once);
    return ok;
}

// Each picture's file names, the same on every run: its own name, with "-2", "-3" ... for a
// name taken by an earlier picture or by a file of someone else's. Each name's next number is
// kept, so that many pictures of one name take no longer than as many of different names.
std::vector<std::string> picture_stems(const std::vector<Source> &pictures, ALBUM_STORE *album)
{
    std::vector<std::string> stems(pictures.size());
    std::unordered_set<std::string> used = {"index", "album"};
    std::unordered_map<std::string, int> next; // by the name's lower case
    for (size_t i = 0; i < pictures.size(); ++i) {
        const std::string base = stem_of(pictures[i].name);
        int &k = next.try_emplace(lower(base), 1).first->second;
        for (;; ++k) {
            const std::string cand = k == 1 ? base : base + "-" + std::to_string(k);
            if (used.count(lower(cand))) continue;
            ALBUM_ENTRY most;
            most.thumb_x = most.med_x = MAX_DENSITY;
            most.full_w = 1;
            bool taken = album_store_foreign(album, page_file(cand));
            for (const auto &rel : copy_files(cand, most)) taken = taken || album_store_foreign(album, rel);
            if (taken) continue;
            used.insert(lower(cand));
            stems[i] = cand;
            break;
        }
    }
    return stems;
}

// The pictures' files, made on `jobs` threads (0: one a processor), each reported as it is done.
std::vector<Result> make_pictures(ALBUM_STORE *album, const Gathered &g, const std::vector<std::string> &stems, int jobs,
                                  bool keep_location)
{
    const size_t n = g.pictures.size();
    std::vector<Result> results(n);
    ColourTransforms colours;
    Maker maker{*album, g.settings, keep_location, colours};
    std::atomic<size_t> next{0};
    std::mutex print_lock;
    auto work = [&]() {
        for (size_t i = next++; i < n; i = next++) {
            results[i] = maker.run(g.pictures[i], stems[i]);
            std::lock_guard<std::mutex> hold(print_lock);
            std::printf("Picture %zu of %zu: %s: %s\n", i + 1, n, shown_name(g.pictures[i].path).c_str(),
                        results[i].message.c_str());
            std::fflush(stdout);
        }
    };
    unsigned threads_wanted = jobs > 0 ? static_cast<unsigned>(jobs) : std::max(1u, std::thread::hardware_concurrency());
    threads_wanted = static_cast<unsigned>(std::min<size_t>(threads_wanted, n));
    std::vector<std::thread> threads;
    for (unsigned t = 1; t < threads_wanted; ++t) threads.emplace_back(work);
    work();
    for (auto &t : threads) t.join();
    return results;
}

// The pages' header: the web list's, its parts left out reported; without a web list, the
// album's own plain one titled with the pictures' folder (the album's folder when they lie
// in several).
ALBUM_HEADER page_header(const Gathered &g, const ALBUM_STORE &album)
{
    if (!g.from_list) {
        std::string folder = folder_of(g.pictures.front().path);
        for (const auto &p : g.pictures)
            if (folder_of(p.path) != folder) folder = absolute(album.folder);
        return album_plain_header(base_of(folder));
    }
    ALBUM_HEADER h = album_header_split(g.settings.header);
    for (const auto &w : h.warnings) std::printf("The web list's header: %s.\n", shown_name(w).c_str());
    return h;
}

// What a run did, for its last line.
struct Tally {
    // `failed` covers more than pictures: pages that could not be written, names not found,
    // unusable lists and an unsaved manifest add to it, and any of them sets the exit status.
    int made = 0, unchanged = 0, ignored = 0, failed = 0;
    int pages_written = 0, pages_unchanged = 0, removed = 0;
};

// The pages, written only when their text changed.
void write_pages(ALBUM_STORE *album, const ALBUM_SETTINGS &s, const ALBUM_HEADER &header,
                 const std::vector<ALBUM_ENTRY> &entries, Tally *t)
{
    auto put_text = [&](const std::string &rel, const std::string &text) {
        const uint64_t key = fnv1a(text);
        const STORE_FILE *was = album_store_own(album, rel);
        if (was && was->key == key) {
            album_store_keep(album, rel, *was);
            ++t->pages_unchanged;
            return;
        }
        if (!was && album_store_foreign(album, rel)) {
            std::printf("Not the album's, left alone: %s\n", console_text(stdout, album_store_path(*album, rel)).c_str());
            ++t->failed;
            return;
        }
        std::string error;
        if (!album_store_write(album, rel, text, key, &error)) {
            std::printf("Error: %s\n", error.c_str());
            ++t->failed;
            return;
        }
        ++t->pages_written;
    };
    put_text("album.css", album_stylesheet(s));
    put_text("album.js", album_script());
    put_text("index.html", album_index_page(s, header, entries));
    for (size_t i = 0; i < entries.size(); ++i)
        put_text(page_file(entries[i].stem), album_picture_page(s, header, entries, i));
}

// A picture that could not be read this run keeps what was published for it (its entry in
// the index, its page and its copies), as long as they are all still the album's own.
bool keep_published(ALBUM_STORE *album, const std::string &stem, ALBUM_ENTRY *entry)
{
    const auto it = album->entries_before.find(stem);
    if (it == album->entries_before.end()) return false;
    std::vector<std::string> rels = copy_files(stem, it->second);
    rels.push_back(page_file(stem));
    std::vector<const STORE_FILE *> was;
    for (const auto &rel : rels) {
        const STORE_FILE *f = album_store_own(album, rel);
        if (!f) return false;
        was.push_back(f);
    }
    for (size_t i = 0; i < rels.size(); ++i) album_store_keep(album, rels[i], *was[i]);
    *entry = it->second;
    return true;
}

} // namespace

int album_main(int argc, char **argv)
{
    zyq_mem_set_report(console_print);
    Options o;
    if (int r = parse_options(argc, argv, &o)) return r < 0 ? ALBUM_OK : r;

    std::vector<std::string> lists, others;
    split_names(o, &lists, &others);
    if (o.list_blocks) {
        if (lists.empty()) return usage_error("--blocks needs a web list");
        return list_blocks(lists);
    }
    Gathered g;
    const bool lists_read = gather_pictures(o, lists, others, &g);
    if (g.pictures.empty()) {
        std::printf("No images specified.\n");
        return ALBUM_FAILED;
    }
    ALBUM_STORE album;
    if (album_store_open(&album, o.folder) != 0) return ALBUM_FAILED;

    const std::vector<std::string> stems = picture_stems(g.pictures, &album);
    const MetaLibrary metadata_library; // before the threads start
    const std::vector<Result> results = make_pictures(&album, g, stems, o.jobs, o.keep_location);
    Tally t;
    t.failed = g.missing + (lists_read ? 0 : 1);
    std::vector<ALBUM_ENTRY> entries;
    for (size_t i = 0; i < results.size(); ++i) {
        const Result &r = results[i];
        if (r.outcome == Outcome::placed) {
            entries.push_back(r.entry);
            (r.made ? t.made : t.unchanged)++;
        } else if (r.outcome == Outcome::ignored) {
            ++t.ignored;
        } else {
            ++t.failed;
            ALBUM_ENTRY kept;
            if (keep_published(&album, stems[i], &kept)) {
                std::printf("Warning: %s could not be made this time; what was published for it is kept.\n",
                            console_text(stdout, g.pictures[i].path).c_str());
                entries.push_back(kept);
            }
        }
    }
    // In the order of the dates shown, then by name.
    std::stable_sort(entries.begin(), entries.end(), [](const ALBUM_ENTRY &a, const ALBUM_ENTRY &b) {
        return a.shown_time != b.shown_time ? a.shown_time < b.shown_time : a.name < b.name;
    });
    for (const auto &e : entries) album.entries_now[e.stem] = e;
    write_pages(&album, g.settings, page_header(g, album), entries, &t);
    t.removed = album_store_remove_unneeded(&album);
    if (!album_store_save(&album)) ++t.failed;

    std::printf("Album %s: %zu pictures (%d made, %d unchanged), %d left out (ignore), %d failed; "
                "pages: %d written, %d unchanged; %d files removed.\n",
                console_text(stdout, album_store_path(album, "index.html")).c_str(), entries.size(), t.made, t.unchanged, t.ignored, t.failed,
                t.pages_written, t.pages_unchanged, t.removed);
    return t.failed ? ALBUM_FAILED : ALBUM_OK;
}

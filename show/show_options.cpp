/*
 * Turns kadrex-show's command line into a ShowOptions and reads colour values. show_parse_options
 * loops over getopt_long: range-checked numbers are found in a table and stored through a member
 * pointer, the other options go through a switch. The value readers write their result only once
 * the whole text is accepted, and a refusal goes through wrong(), which prints the line and
 * supplies the exit status. Options read before a refusal stay stored. The caller's struct must
 * hold its defaults beforehand, since options not given are left alone, apart from a final limit
 * on the fade time.
 */
#include "show/show_options.h"

#include <getopt.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <strings.h>

#include "version/kadrex_version.h"

// The defaults and limits told here are plain text: a change to the initial values in ShowOptions
// or to the ranges below has to be made here too.
const char SHOW_USAGE_TEXT[] =
    "Usage: kadrex-show [options] NAME...\n"
    "\n"
    "Shows the pictures full screen, one after another in date order, each with its stored edits\n"
    "applied (crop, turn, gamma, contrast and caption). Pictures marked ignore are left out.\n"
    "NAME: a picture, a wildcard, a folder (its pictures of every format read, by extension; PDF\n"
    "and PostScript files only when named) or a .txt file listing pictures.\n"
    "\n"
    "Options:\n"
    "  -r, --recursive          also the pictures of the folders' subfolders\n"
    "      --include-ignored    also show pictures marked ignore\n"
    "      --background COLOUR  around the pictures: a name or #RRGGBB (default black)\n"
    "      --no-enlarge         show small pictures at their own size\n"
    "      --caption-size PIXELS  caption size (default: a thirtieth of the screen height)\n"
    "      --no-captions        no captions\n"
    "      --date               the picture's date in a corner\n"
    "      --window WxH         an ordinary window of this size instead of full screen\n"
    "      --interval SECONDS   time each picture shows (default 10, fractions allowed)\n"
    "      --fade SECONDS       crossfade between pictures (default 0.5; 0 cuts)\n"
    "      --shuffle            random order, every picture once a round\n"
    "      --once               end after the last picture (else the show starts over)\n"
    "      --start N            start with the Nth picture (N at most the number of pictures)\n"
    "      --watch              follow the folders and list files: new, changed and removed\n"
    "                           pictures join or leave the show\n"
    "      --pair               two portrait pictures side by side on a landscape screen\n"
    "  -v, --verbose            a line on standard output for each picture shown\n"
    "      --help               show this text\n"
    "      --version            show the version\n"
    "\n"
    "Keys: Right, Space, Page Down: next; Left, Backspace, Page Up: previous; p: pause;\n"
    "c: captions; d: date; i: information; f: full screen or window; q, Esc: quit.\n"
    "A click on the right half of the screen goes on, on the left half back.\n"
    "Numbers are plain decimal numbers. A name that stands for nothing is said on standard error.\n"
    "Exit status: 0 ended, 1 the display was lost or nothing named was found (without --watch),\n"
    "2 a wrong command line (a --start beyond the last picture too) or no display.\n";

namespace {

// Starts at 256, above every character value, so that no code can be mistaken for a short option
// letter or for the ':' and '?' that getopt_long returns for errors.
enum : int {
    OPT_INCLUDE_IGNORED = 256,
    OPT_BACKGROUND,
    OPT_NO_ENLARGE,
    OPT_CAPTION_SIZE,
    OPT_NO_CAPTIONS,
    OPT_DATE,
    OPT_WINDOW,
    OPT_INTERVAL,
    OPT_FADE,
    OPT_SHUFFLE,
    OPT_ONCE,
    OPT_START,
    OPT_WATCH,
    OPT_PAIR,
    OPT_HELP,
    OPT_VERSION,
};

// With a null flag pointer getopt_long returns the last column, so --recursive and -r arrive as
// the same 'r'. The row of zeros ends the table and must stay last.
constexpr option LONG_OPTIONS[] = {
    {"recursive", no_argument, nullptr, 'r'},
    {"include-ignored", no_argument, nullptr, OPT_INCLUDE_IGNORED},
    {"background", required_argument, nullptr, OPT_BACKGROUND},
    {"no-enlarge", no_argument, nullptr, OPT_NO_ENLARGE},
    {"caption-size", required_argument, nullptr, OPT_CAPTION_SIZE},
    {"no-captions", no_argument, nullptr, OPT_NO_CAPTIONS},
    {"date", no_argument, nullptr, OPT_DATE},
    {"window", required_argument, nullptr, OPT_WINDOW},
    {"interval", required_argument, nullptr, OPT_INTERVAL},
    {"fade", required_argument, nullptr, OPT_FADE},
    {"shuffle", no_argument, nullptr, OPT_SHUFFLE},
    {"once", no_argument, nullptr, OPT_ONCE},
    {"start", required_argument, nullptr, OPT_START},
    {"watch", no_argument, nullptr, OPT_WATCH},
    {"pair", no_argument, nullptr, OPT_PAIR},
    {"verbose", no_argument, nullptr, 'v'},
    {"help", no_argument, nullptr, OPT_HELP},
    {"version", no_argument, nullptr, OPT_VERSION},
    {nullptr, 0, nullptr, 0},
};

// The options whose value is a number in a range, and what is said of a value outside it.
struct NumberOption {
    int code;
    // Both bounds are themselves accepted.
    double lo, hi;
    const char *complaint;
    // The member to store into, so that a new option of this kind needs a row in the table but no
    // case in the switch.
    double ShowOptions::*field;
};

constexpr NumberOption NUMBER_OPTIONS[] = {
    {OPT_CAPTION_SIZE, 0, 10000, "--caption-size needs a number of pixels, 0 or more", &ShowOptions::caption_size},
    {OPT_INTERVAL, 0.05, 86400.0 * 365, "--interval needs seconds, 0.05 or more", &ShowOptions::interval},
    {OPT_FADE, 0, 60, "--fade needs seconds, 0 to 60", &ShowOptions::fade},
};

// Gives null for a code that is not in the table, error codes included; the parse loop then goes
// on to its switch.
const NumberOption *number_option(int code)
{
    for (const NumberOption &n : NUMBER_OPTIONS)
        if (n.code == code) return &n;
    return nullptr;
}

// Returns the exit status so that a caller can report and leave in one statement.
int wrong(const char *what, const char *value)
{
    std::fprintf(stderr, "kadrex-show: %s: '%s' (try 'kadrex-show --help')\n", what, value);
    return SHOW_USAGE;
}

// A plain decimal number ("10", "0.5", ".25", "2e1"): no sign, no blanks, no hexadecimal
// ("0x10"), no "inf" or "nan", within lo to hi.
bool read_number(const char *text, double lo, double hi, double *value)
{
    const std::string_view t(text);
    // The first character decides what from_chars alone would let through: a minus sign, "inf" and
    // "nan" begin with neither a digit nor a point.
    if (t.empty() || !(std::isdigit(static_cast<unsigned char>(t[0])) || t[0] == '.')) return false;
    double v = 0;
    const auto [end, error] = std::from_chars(t.data(), t.data() + t.size(), v, std::chars_format::general);
    // The end test refuses trailing text: "0x10" is read as 0 and stops at the 'x'. A number too
    // large for a double, such as "1e999", comes back as an error. *value is untouched on failure.
    if (error != std::errc() || end != t.data() + t.size() || !std::isfinite(v) || v < lo || v > hi) return false;
    *value = v;
    return true;
}

bool read_size(const char *text, int *w, int *h)
{
    char *end = nullptr;
    // strtol sets errno on overflow but never clears it, so an old error would make a good size
    // fail. Clearing once serves both calls, as the first check leaves if it is set.
    errno = 0;
    const long a = std::strtol(text, &end, 10);
    if (end == text || (*end != 'x' && *end != 'X') || errno) return false;
    const char *second = end + 1;
    const long b = std::strtol(second, &end, 10);
    if (end == second || *end != '\0' || errno) return false;
    // Compared while still long, so the casts to int below cannot lose anything.
    if (a < 16 || b < 16 || a > 16384 || b > 16384) return false;
    *w = static_cast<int>(a);
    *h = static_cast<int>(b);
    return true;
}

int hex_digit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

int show_parse_colour(const char *text, unsigned *rgb)
{
    static constexpr struct {
        const char *name;
        unsigned rgb;
    } named[] = {{"black", 0x000000}, {"white", 0xffffff}, {"grey", 0x808080}, {"gray", 0x808080},
                 {"darkgrey", 0x404040}, {"darkgray", 0x404040}, {"red", 0xff0000}, {"green", 0x008000},
                 {"blue", 0x0000ff}, {"navy", 0x000080}};
    for (const auto &n : named)
        if (strcasecmp(text, n.name) == 0) {
            *rgb = n.rgb;
            return 1;
        }
    // An empty text ends here too, before the length is taken from the second character on.
    if (text[0] != '#') return 0;
    const size_t len = std::strlen(text + 1);
    if (len != 3 && len != 6) return 0;
    unsigned v = 0;
    for (size_t i = 1; i <= len; ++i) {
        const int d = hex_digit(text[i]);
        if (d < 0) return 0;
        v = v * 16 + static_cast<unsigned>(d);
        // In the short form each digit counts twice: "#f80" builds ff, ff88, ff8800, the same as
        // "#ff8800".
        if (len == 3) v = v * 16 + static_cast<unsigned>(d);
    }
    *rgb = v;
    return 1;
}

int show_parse_options(int argc, char **argv, ShowOptions *o)
{
    // getopt_long's own messages are turned off, because wrong() prints the single line for each
    // error.
    opterr = 0;
    // getopt_long keeps its place in this global, so it is set back to the first argument for each
    // parse.
    optind = 1;
    for (;;) {
        int index = 0;
        // The leading ':' makes a missing value come back as ':' instead of '?', which lets the
        // two errors be told apart below.
        const int c = getopt_long(argc, argv, ":rv", LONG_OPTIONS, &index);
        if (c == -1) break;
        if (const NumberOption *n = number_option(c)) {
            double v = 0;
            if (!read_number(optarg, n->lo, n->hi, &v)) return wrong(n->complaint, optarg);
            o->*(n->field) = v;
            continue;
        }
        double v = 0;
        switch (c) {
        case 'r': o->recursive = true; break;
        case 'v': o->verbose = true; break;
        case OPT_INCLUDE_IGNORED: o->include_ignored = true; break;
        case OPT_BACKGROUND:
            if (!show_parse_colour(optarg, &o->background)) return wrong("--background needs a colour name or #RRGGBB", optarg);
            break;
        case OPT_NO_ENLARGE: o->enlarge = false; break;
        case OPT_NO_CAPTIONS: o->captions = false; break;
        case OPT_DATE: o->date = true; break;
        case OPT_WINDOW:
            if (!read_size(optarg, &o->window_w, &o->window_h)) return wrong("--window needs WIDTHxHEIGHT, 16 to 16384 each", optarg);
            break;
        case OPT_SHUFFLE: o->shuffle = true; break;
        case OPT_ONCE: o->once = true; break;
        case OPT_START:
            // Reading as a double allows "2e1" for 20, and the floor test then refuses "1.5". The
            // limit of 1e9 keeps the cast to int in range; whether that many pictures exist is not
            // checked here.
            if (!read_number(optarg, 1, 1e9, &v) || v != std::floor(v)) return wrong("--start needs a whole number, 1 or more", optarg);
            o->start = static_cast<int>(v);
            break;
        case OPT_WATCH: o->watch = true; break;
        case OPT_PAIR: o->pair = true; break;
        // Ends the parse at once: later arguments are not looked at, but a wrong option standing
        // earlier has already been refused.
        case OPT_HELP: std::fputs(SHOW_USAGE_TEXT, stdout); return SHOW_OK;
        case OPT_VERSION:
            std::printf("kadrex-show %s (commit %s)\n", KADREX_VERSION, KADREX_COMMIT);
            return SHOW_OK;
        case ':': return wrong("option needs a value", argv[optind - 1]);
        default: {
            const char *arg = argv[optind - 1];
            if (optopt != 0 && std::strncmp(arg, "--", 2) != 0) {
                // The letter comes from optopt, so "-rx" is reported as '-x' and not as the whole
                // cluster.
                char shortopt[3] = {'-', static_cast<char>(optopt), '\0'};
                return wrong("unknown option", shortopt);
            }
            return wrong("unknown option", arg);
        }
        }
    }
    // From optind on only names are left. Having none is no error here: names stays empty and the
    // result is still -1.
    for (int i = optind; i < argc; ++i) o->names.emplace_back(argv[i]);
    // Done after the loop so that the order of --fade and --interval does not matter. It limits
    // the default as well: "--interval 0.3" alone brings the fade from 0.5 down to 0.3.
    if (o->fade > o->interval) o->fade = o->interval;
    return -1;
}

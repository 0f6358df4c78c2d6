#include "kadrex/cmdline.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <strings.h>

#include "console/console.h"
#include "files/wfile_path.h"
#include "gather/picture_names.h"
#include "text/lineutil.h"

namespace {

// One pass over the command line: counting (no records) or filling.
struct Pass {
    PICINFO *records;
    int capacity;
    int count; // pictures counted, or records stored

    bool counting() const { return records == nullptr; }
};

// A name argument of the counting pass that gives no picture is reported, so that a mistyped
// name is noticed; the run goes on with the others.
void add_name_reported(Pass &pass, const char *arg)
{
    const int before = pass.count;
    const bool reported = cmdline_add_pictures(arg, &pass.count, pass.capacity, pass.records) != 0;
    if (pass.counting() && pass.count == before && !reported)
        std::printf("No picture found for %s.\n", console_text(stdout, arg).c_str());
}

} // namespace

void parse_cmdline(int argc, char **argv, int *count, int *start, int *maxdim, double *ar, PICINFO *records)
{
    Pass pass{records, records ? *count : 0, 0};
    int first = *start;
    int dim = *maxdim;
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        bool has_value = i + 1 < argc;
        if (wfile_status(arg) == WFILE_FILE && strcasecmp(wfile_ext(arg), "txt") == 0) {
            add_name_reported(pass, arg);
        } else if (strcasecmp(arg, "-ar") == 0 || strcasecmp(arg, "-maxdim") == 0) {
            if (!has_value) {
                if (pass.counting()) std::printf("Option %s needs a value: ignored.\n", arg);
                continue;
            }
            const char *value = argv[++i];
            if (strcasecmp(arg, "-ar") == 0) {
                *ar = std::strtod(value, nullptr);
            } else {
                long long v = std::strtoll(value, nullptr, 10); // no number reads as 0
                dim = static_cast<int>(std::clamp<long long>(v, KADREX_MAXDIM_MIN, KADREX_MAXDIM_MAX));
            }
        } else if (long long v = std::strtoll(arg, nullptr, 10); is_an_integer(arg) && v < 0) {
            first = v < -INT_MAX ? INT_MAX : static_cast<int>(-v);
        } else {
            add_name_reported(pass, arg);
        }
    }
    *count = pass.count;
    if (pass.counting()) {
        *start = first;
        *maxdim = dim;
    }
}

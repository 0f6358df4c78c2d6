#include "app/cmdline.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <strings.h>

#include "files/wfile_path.h"
#include "gather/picture_names.h"
#include "text/lineutil.h"

double ar = -1.0;

namespace {

// One pass over the command line: counting (no records) or filling.
struct Pass {
    PICINFO *records;
    int capacity;
    int count; // pictures counted, or records stored

    bool counting() const { return records == nullptr; }
};

} // namespace

void parse_cmdline(int argc, char **argv, int *count, int *start, int *maxdim, PICINFO *records)
{
    Pass pass{records, records ? *count : 0, 0};
    int first = *start;
    int dim = *maxdim;
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        bool has_value = i + 1 < argc;
        if (wfile_status(arg) == 1 && strcasecmp(wfile_ext(arg), "txt") == 0) {
            cmdline_add_pictures(arg, &pass.count, pass.capacity, pass.records);
        } else if (strcasecmp(arg, "-ar") == 0 || strcasecmp(arg, "-maxdim") == 0) {
            if (!has_value) {
                if (pass.counting()) std::printf("Option %s needs a value: ignored.\n", arg);
                continue;
            }
            const char *value = argv[++i];
            if (strcasecmp(arg, "-ar") == 0) {
                ar = std::strtod(value, nullptr);
            } else {
                long long v = std::strtoll(value, nullptr, 10); // no number reads as 0
                dim = static_cast<int>(std::clamp<long long>(v, KADREX_MAXDIM_MIN, KADREX_MAXDIM_MAX));
            }
        } else if (long long v = std::strtoll(arg, nullptr, 10); is_an_integer(arg) && v < 0) {
            first = v < -INT_MAX ? INT_MAX : static_cast<int>(-v);
        } else {
            cmdline_add_pictures(arg, &pass.count, pass.capacity, pass.records);
        }
    }
    *count = pass.count;
    if (pass.counting()) {
        *start = first;
        *maxdim = dim;
    }
}

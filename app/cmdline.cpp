/*
 * Sorts the arguments into options and picture names in one loop, which only counts the pictures
 * when `records` is null and fills the array otherwise.
 */
#include "app/cmdline.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <strings.h>

#include "files/filetime.h"
#include "files/holders.h"
#include "files/wfile_path.h"
#include "files/wfilefind.h"
#include "text/lineutil.h"

double ar = -1.0;

void parse_cmdline(int argc, char **argv, int *count, int *start, int *maxdim, PICINFO *records)
{
    // On entry `*count` is read only as the array's capacity; on return it holds the new count.
    const int capacity = records ? *count : 0;
    int stored = 0;
    int first = *start;
    int dim = *maxdim;
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        bool has_value = i + 1 < argc;
        if (wfile_status(arg) == 1 && strcasecmp(wfile_ext(arg), "txt") == 0) {
            cmdline_add_pictures(arg, &stored, capacity, records);
        } else if (strcasecmp(arg, "-ar") == 0 || strcasecmp(arg, "-maxdim") == 0) {
            if (!has_value) {
                // Printed in the counting pass alone, so a second pass over the same arguments
                // doesn't repeat it.
                if (!records) std::printf("Option %s needs a value: ignored.\n", arg);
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
            // "-12" gives 12; anything below -INT_MAX becomes INT_MAX, since its negation wouldn't
            // fit an int. "-0" isn't negative and is taken as a name.
            first = v < -INT_MAX ? INT_MAX : static_cast<int>(-v);
        } else {
            cmdline_add_pictures(arg, &stored, capacity, records);
        }
    }
    *count = stored;
    // The filling pass leaves both as the caller set them.
    if (!records) {
        *start = first;
        *maxdim = dim;
    }
}

/*
 * Turns a file's last-write stamp into calendar time and orders two such times.
 */
#include "files/filetime.h"

int wfile_date(const char *name, struct tm *tm)
{
    FILETIME write;
    if (!win_getfiletimes(nullptr, nullptr, &write, name)) return 0;
    win_file_windate_to_tm(tm, &write, name);
    return 1;
}

int wfile_datecomp(const struct tm *a, const struct tm *b)
{
    const int ka[6] = {a->tm_year, a->tm_mon, a->tm_mday, a->tm_hour, a->tm_min, a->tm_sec};
    const int kb[6] = {b->tm_year, b->tm_mon, b->tm_mday, b->tm_hour, b->tm_min, b->tm_sec};
    // Fields run from year down to second, so the first difference decides the order.
    for (int i = 0; i < 6; ++i)
        if (ka[i] != kb[i]) return ka[i] < kb[i] ? -1 : 1;
    return 0;
}

#include "picinfo/date_sort.h"


namespace {

// The record being moved; records move as whole records.
PICINFO x0;

// Year, month, day, hour, minute, second; weekday, day of year and daylight flag are ignored.
bool earlier(const PICINFO &a, const PICINFO &b)
{
    const tm &x = a.date, &y = b.date;
    const int ka[] = {x.tm_year, x.tm_mon, x.tm_mday, x.tm_hour, x.tm_min, x.tm_sec};
    const int kb[] = {y.tm_year, y.tm_mon, y.tm_mday, y.tm_hour, y.tm_min, y.tm_sec};
    for (int i = 0; i < 6; ++i)
        if (ka[i] != kb[i]) return ka[i] < kb[i];
    return false;
}

} // namespace

void picinfo_date_sort(PICINFO *records, int n)
{
    if (n < 2) return;
    int last = n - 1;
    int k = n / 2;
    for (;;) {
        int i, j;
        if (k > 0) { // building the heap
            --k;
            x0 = records[k];
            i = k;
            j = 2 * k + 1;
        } else { // taking the latest out
            x0 = records[last];
            records[last] = records[0];
            if (--last == 0) {
                records[0] = x0;
                return;
            }
            i = 0;
            j = 1;
        }
        while (j <= last) {
            if (j < last && earlier(records[j], records[j + 1])) ++j; // the later child; left on a tie
            if (!earlier(x0, records[j])) break;
            records[i] = records[j];
            i = j;
            j = 2 * j + 1;
        }
        records[i] = x0;
    }
}

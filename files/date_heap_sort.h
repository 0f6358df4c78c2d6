// The date order of the picture lists: one heap sort for every array of records with a `date`.
#pragma once
#include <utility>

#include "files/filetime.h"

// Sorts e[0 .. n-1] in place by `date`, earliest first. A heap sort: not stable, and the order
// it leaves equal dates in is part of the program's behaviour (pictures taken within the same
// second are edited in it). Records move as whole records.
template <class Record> void date_heap_sort(Record *e, int n)
{
    if (n < 2) return;
    auto earlier = [](const Record &a, const Record &b) { return wfile_datecomp(&a.date, &b.date) < 0; };
    // Sifts the taken record down from `i` within [0, last].
    auto sift = [&](Record &&taken, int i, int last) {
        int j = 2 * i + 1;
        while (j <= last) {
            if (j < last && earlier(e[j], e[j + 1])) ++j; // the later child; left on a tie
            if (!earlier(taken, e[j])) break;
            e[i] = std::move(e[j]);
            i = j;
            j = 2 * j + 1;
        }
        e[i] = std::move(taken);
    };
    for (int l = n / 2 - 1; l >= 0; --l) sift(Record(std::move(e[l])), l, n - 1); // building the heap
    for (int last = n - 1;;) { // taking the latest out
        Record taken = std::move(e[last]);
        e[last] = std::move(e[0]);
        if (--last == 0) {
            e[0] = std::move(taken);
            return;
        }
        sift(std::move(taken), 0, last);
    }
}

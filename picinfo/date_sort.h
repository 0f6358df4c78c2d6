// Puts the picture array into date order, oldest first.
#pragma once
#include "picinfo/picinfo.h"

// Sorts records[0 .. n-1] in place by `date` (year, month, day, hour, minute, second).
// A heap sort: not stable, and the order it leaves equal dates in is part of the program's
// behaviour (pictures taken within the same second are edited in it).
void picinfo_date_sort(PICINFO *records, int n);

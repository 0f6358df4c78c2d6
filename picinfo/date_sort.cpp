/*
 * Orders picture records by passing them on to the heap sort.
 */
#include "picinfo/date_sort.h"

#include "files/date_heap_sort.h"

void picinfo_date_sort(PICINFO *records, int n) { date_heap_sort(records, n); }

// File dates: a file's last-write time as broken-down local calendar time (struct tm),
// comparing such times and stepping them by hours and days. The file-time calls below them
// (FILETIME stamps and their conversions) are in platform/file_times.h, the calendar steps
// in platform/calendar_steps.h.
#pragma once
#include <ctime>

#include "platform/calendar_steps.h"
#include "platform/file_times.h"

// Sets `tm` from the file's last-write time as the local wall-clock time of that moment.
// 1 on success; 0 when the file cannot be opened or its times read (`tm` untouched).
int wfile_date(const char *name, struct tm *tm);

// -1 when a is earlier, 1 when later, 0 when equal, by year, month, day, hour, minute and
// second (weekday, day of year and daylight-saving flag are not looked at).
int wfile_datecomp(const struct tm *a, const struct tm *b);

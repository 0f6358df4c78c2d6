// Stepping a broken-down local calendar time (struct tm) by an hour or a day, for the
// daylight-saving correction of file times and the date order of pictures.
#pragma once
#include <ctime>

// Calendar steps; weekday and day of year follow only when known (0 or more), the
// daylight-saving flag never changes.
void wfile_increment_hour(struct tm *tm);
void wfile_decrement_hour(struct tm *tm);
void wfile_decrement_day(struct tm *tm);

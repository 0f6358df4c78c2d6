// Stepping a broken-down local calendar time (struct tm) by an hour or a day. They made the
// old daylight-saving correction of file times; since a file time reads by the zone's rules
// for its own date (win_utc_to_local) nothing calls them, and they stay as the file-date
// module's documented calendar steps.
#pragma once
#include <ctime>

// Calendar steps; weekday and day of year follow only when known (0 or more), the
// daylight-saving flag never changes.
void wfile_increment_hour(struct tm *tm);
void wfile_decrement_hour(struct tm *tm);
void wfile_decrement_day(struct tm *tm);

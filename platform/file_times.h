// A file's time stamps as FILETIME (platform/wintime.h: 100 ns ticks since 1601 UTC, two
// 32-bit halves) and their conversion to and from broken-down local calendar time (struct tm).
#pragma once
#include <ctime>

#include "platform/wintime.h"

// `tm` = the local wall-clock time in force at the UTC file time `t` (win_utc_to_local: the
// zone's rules for that date), with the year range of win_windate_to_tm_direct. `name`, the
// file's, no longer matters: every volume reads alike.
void win_file_windate_to_tm(struct tm *tm, const FILETIME *t, const char *name);
// `tm` from a file time already in local time: years before 1975 become 1975, years after
// 2036 become 2036 (with a warning on standard output), then normalised by the 32-bit
// calendar functions (weekday, day of year and daylight-saving flag filled).
void win_windate_to_tm_direct(struct tm *tm, const FILETIME *t);
// `tm` = the UTC file time `t` on the local clock in force at that moment (win_utc_to_local);
// day of year and daylight-saving flag -1. 0 (tm untouched) when `t` is out of range.
int win_filetime2tm(struct tm *tm, const FILETIME *t);
// `ft` = the UTC file time of the local time in `tm` (win_local_to_utc; its daylight-saving
// flag, when 0 or 1, picks the moment in the hour repeated when the clocks go back, else the
// later one): the inverse of win_filetime2tm. 0, with `ft` set to 0, when `tm` is not a
// calendar time.
int win_tm2filetime(FILETIME *ft, const struct tm *tm);

// The file's last-access, creation and last-write times (any may be NULL). Linux keeps a
// birth time only on some file systems; without one the creation time is the last-write
// time. Not 0 on success; 0 when the file cannot be opened or its times read.
int win_getfiletimes(FILETIME *access, FILETIME *creation, FILETIME *write, const char *name);
// Sets the file's times. A NULL time or one whose halves are both 0 is left unchanged.
// Linux cannot set a creation time: that one is not applied. Not 0 on success.
int win_setfiletimes(const FILETIME *access, const FILETIME *creation, const FILETIME *write, const char *name);

// Linux stand-ins for the Win32 time calls the file-date code is written against:
// FILETIME and SYSTEMTIME, the conversions between them and to and from local time,
// the 32-bit calendar functions and the clock.
#pragma once
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>

// A file time: 100-nanosecond ticks since 1 January 1601 UTC (or, after a conversion to
// local time, since 1 January 1601 on the local clock). Kept as two 32-bit halves, the
// layout Win32 uses and the one the picture record stores.
struct FILETIME {
    uint32_t dwLowDateTime;
    uint32_t dwHighDateTime;
};

// A calendar time broken down: month 1-12, weekday 0 (Sunday) to 6.
struct SYSTEMTIME {
    uint16_t wYear;
    uint16_t wMonth;
    uint16_t wDayOfWeek;
    uint16_t wDay;
    uint16_t wHour;
    uint16_t wMinute;
    uint16_t wSecond;
    uint16_t wMilliseconds;
};

// The Gregorian leap rule: every fourth year, but not every hundredth, yet every 400th.
constexpr bool win_is_leap_year(int64_t year) { return year % 400 == 0 || (year % 100 != 0 && year % 4 == 0); }
// Days in month 1-12 of `year`.
constexpr int win_days_in_month(int month, int64_t year)
{
    constexpr int dim[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return dim[month - 1] + (month == 2 && win_is_leap_year(year) ? 1 : 0);
}

constexpr uint64_t win_filetime_ticks(const FILETIME &ft)
{
    return (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}
constexpr FILETIME win_filetime_make(uint64_t ticks)
{
    return FILETIME{static_cast<uint32_t>(ticks), static_cast<uint32_t>(ticks >> 32)};
}
// Between Unix time (seconds and nanoseconds since 1970 UTC) and FILETIME; times before
// 1601 become 0, times from 30828 on the last second of 30827, and FILETIMEs must be
// below 2^63 ticks.
FILETIME win_filetime_from_unix(int64_t seconds, uint32_t nanoseconds);
// The same for a time statx() gave.
FILETIME win_filetime_from_statx(const struct statx_timestamp &t);
struct timespec win_timespec_from_filetime(const FILETIME &ft);

// The program's idea of "now": the real clock, or a fixed moment a test has set.
time_t win_now();
// Fixes "now" at *now; NULL goes back to the real clock.
void win_set_now(const time_t *now);

// The one local-time rule of the program: a file time (UTC) becomes the local wall-clock time
// that was in force at that moment, by the zone's rules for that date (what localtime_r gives
// for that instant), never by the offset in force now; so the same file reads the same in
// every season. 1 on success, 0 when the result would fall outside the FILETIME range.
int win_utc_to_local(const FILETIME *utc, FILETIME *local);
// Back: the UTC moment at which the local clock showed `local`. In the hour that repeats when
// the clocks go back, `isdst` picks which (1 the summer-time one, 0 the standard-time one);
// -1 takes the later one. A time the clocks skipped when they went forward is read with the
// offset in force before the change. 1 on success, 0 outside the FILETIME range.
int win_local_to_utc(const FILETIME *local, FILETIME *utc, int isdst = -1);
// Breaking a FILETIME down and building one; 0 for a time at or beyond 2^63 ticks or a
// calendar time that does not exist (the weekday is not looked at).
int FileTimeToSystemTime(const FILETIME *ft, SYSTEMTIME *st);
int SystemTimeToFileTime(const SYSTEMTIME *st, FILETIME *ft);

// The 32-bit calendar functions: local time to a time value and back, limited to time
// values from 0 (1 January 1970 UTC) to 2^31 - 1 (19 January 2038).
// win_mktime32 normalises `tm` like mktime and returns -1, leaving `tm` alone, when the
// time is outside that range. win_localtime32 gives the broken-down local time by value,
// nothing for a negative time value.
int32_t win_mktime32(struct tm *tm);
std::optional<struct tm> win_localtime32(int32_t t);
// The broken-down local time of any time value; nothing when it can't be broken down. Every
// local-time conversion of this file may run on several threads at once.
std::optional<struct tm> win_localtime(time_t t);

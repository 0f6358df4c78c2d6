/*
 * Steps a calendar time by hand, carrying or borrowing through day, month and year only as far as
 * a field rolls over; the backward hour step leaves its borrow to the day step.
 */
#include "platform/calendar_steps.h"

#include "platform/wintime.h"

namespace {

// Days in month `mon` (0-11) of a tm's year; 31 for a month out of range.
int days_in_month(int mon, int tm_year)
{
    if (mon < 0 || mon > 11) return 31;
    return win_days_in_month(mon + 1, tm_year + 1900);
}

} // namespace

void wfile_increment_hour(struct tm *tm)
{
    if (++tm->tm_hour <= 23) return;
    tm->tm_hour = 0;
    ++tm->tm_mday;
    if (tm->tm_yday >= 0) ++tm->tm_yday;
    if (tm->tm_wday >= 0) tm->tm_wday = (tm->tm_wday + 1) % 7;
    if (tm->tm_mday <= days_in_month(tm->tm_mon, tm->tm_year)) return;
    tm->tm_mday = 1;
    if (++tm->tm_mon <= 11) return;
    tm->tm_mon = 0;
    ++tm->tm_year;
    tm->tm_yday = 0;
}

void wfile_decrement_hour(struct tm *tm)
{
    if (--tm->tm_hour >= 0) return;
    tm->tm_hour = 23;
    wfile_decrement_day(tm);
}

void wfile_decrement_day(struct tm *tm)
{
    --tm->tm_mday;
    if (tm->tm_yday >= 0) --tm->tm_yday;
    // Adding 6 is one day back modulo 7 without a negative remainder: 0 becomes 6.
    if (tm->tm_wday >= 0) tm->tm_wday = (tm->tm_wday + 6) % 7;
    if (tm->tm_mday >= 1) return;
    if (tm->tm_mon == 0) {
        tm->tm_mon = 11;
        --tm->tm_year;
        tm->tm_mday = 31;
        // Day of year counts from 0, so 31 December is 364, or 365 in a leap year.
        tm->tm_yday = win_is_leap_year(tm->tm_year + 1900) ? 365 : 364;
    } else {
        --tm->tm_mon;
        tm->tm_mday = days_in_month(tm->tm_mon, tm->tm_year);
    }
}

/*
 * Parses dates and times written in many styles into struct tm and compares field by field. The
 * fixture holds the time zone and the clock fixed, because weekday, day of the year, summer time
 * and the century of two-digit years depend on them. One test covers texts with a date, the other
 * a time put into a date that is already there.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/wintime.h"
#include "support/fixtures.h"
#include "text/datetext.h"

namespace {

// Central European time with its summer rule, written out so no zone database is needed;
// the clock stands at 9 July 2011, 12:00 UTC.
class DateText : public ::testing::Test {
protected:
    static constexpr time_t kNow = 1310212800; // 9 July 2011, 12:00 UTC
    kt::ZoneScope zone_{"CET-1CEST,M3.5.0,M10.5.0/3", &kNow};
};

struct Case {
    const char *text;
    int year, month, day, hour, min, sec; // calendar year, month 1-12
    int wday, yday, isdst;                 // 0, 0, 0 when outside the 32-bit range
};

// Missing parts fall back to 1 January 1900 and 0:00. An impossible day runs on, so 30 February
// 2011 becomes 2 March, day 60 counted from 0. In "13/13/2011" the month can't be used and January
// stands in.
constexpr Case kCases[] = {
    {"2011/07/09 14:05:33", 2011, 7, 9, 14, 5, 33, 6, 189, 1},
    {"2011-07-09", 2011, 7, 9, 0, 0, 0, 6, 189, 1},
    {"7/9/2011", 2011, 7, 9, 0, 0, 0, 6, 189, 1},
    {"25.12.2011", 2011, 12, 25, 0, 0, 0, 0, 358, 0},
    {"9 Jul 2011", 2011, 7, 9, 0, 0, 0, 6, 189, 1},
    {"Jul 9, 2011 2:05 pm", 2011, 7, 9, 14, 5, 0, 6, 189, 1},
    {"July 9 2011 12:30 AM", 2011, 7, 9, 0, 30, 0, 6, 189, 1},
    {"  2011 Jul\r\n", 2011, 7, 1, 0, 0, 0, 5, 181, 1},
    {"0000/00/00 00:00:00", 2000, 1, 1, 0, 0, 0, 6, 0, 0},
    {"7/9", 1900, 7, 9, 0, 0, 0, 0, 0, 0},
    {"2011/02/30 10:00:00", 2011, 3, 2, 10, 0, 0, 3, 60, 0},
    {"December 25 11 12:00 pm", 2011, 12, 25, 12, 0, 0, 0, 358, 0},
    // Two-digit years: up to 5 years ahead of 2011 stay in this century.
    {"1/2/16", 2016, 1, 2, 0, 0, 0, 6, 1, 0},
    {"1/2/17", 1917, 1, 2, 0, 0, 0, 0, 0, 0},
    // Year first: month then day, unless the second number cannot be a month.
    {"2011 7 9 9:05:59.9", 2011, 7, 9, 9, 5, 59, 6, 189, 1},
    {"2011 25 7", 2011, 7, 25, 0, 0, 0, 1, 205, 1},
    {"14:05:33 2011/07/09", 2011, 7, 9, 14, 5, 33, 6, 189, 1},
    {"14:05", 1900, 1, 1, 14, 5, 0, 0, 0, 0},
    {"1969/12/31 23:00:00", 1969, 12, 31, 23, 0, 0, 0, 0, 0},
    {"2040-01-01", 2040, 1, 1, 0, 0, 0, 0, 0, 0},
    {"13/13/2011", 2011, 1, 13, 0, 0, 0, 4, 12, 0},
    {"Sunday", 1900, 1, 1, 0, 0, 0, 0, 0, 0},
    {"", 1900, 1, 1, 0, 0, 0, 0, 0, 0},
};

TEST_F(DateText, TableOfTexts)
{
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.text);
        struct tm t;
        // Filled with a pattern first, so that a field the function leaves unset can't pass as a
        // correct 0.
        std::memset(&t, 0x55, sizeof t);
        structtm_from_datetime(&t, c.text);
        EXPECT_EQ(t.tm_year + 1900, c.year);
        EXPECT_EQ(t.tm_mon + 1, c.month);
        EXPECT_EQ(t.tm_mday, c.day);
        EXPECT_EQ(t.tm_hour, c.hour);
        EXPECT_EQ(t.tm_min, c.min);
        EXPECT_EQ(t.tm_sec, c.sec);
        EXPECT_EQ(t.tm_wday, c.wday);
        EXPECT_EQ(t.tm_yday, c.yday);
        EXPECT_EQ(t.tm_isdst, c.isdst);
    }
}

// A missing part becomes 0, as does a text without a number like "noon". With am, 12 becomes 0;
// with pm, 2 becomes 14, while 12 and 13 stay.
TEST_F(DateText, TimeAloneLeavesTheDate)
{
    struct TimeCase {
        const char *text;
        int hour, min, sec;
    };
    constexpr TimeCase cases[] = {
        {"2:05:33.9pm", 14, 5, 33}, {"12:15 PM", 12, 15, 0}, {"12:15 am", 0, 15, 0}, {"13:00 pm", 13, 0, 0},
        {"0:30am", 0, 30, 0},       {"7", 7, 0, 0},          {"noon", 0, 0, 0},     {"10:20", 10, 20, 0},
    };
    for (const TimeCase &c : cases) {
        SCOPED_TRACE(c.text);
        struct tm t {};
        // The 44 seconds must be overwritten even by a text without seconds; the date, 9 July
        // 2011, must survive.
        t.tm_year = 111, t.tm_mon = 6, t.tm_mday = 9, t.tm_sec = 44;
        structtm_from_time(&t, c.text);
        EXPECT_EQ(t.tm_hour, c.hour);
        EXPECT_EQ(t.tm_min, c.min);
        EXPECT_EQ(t.tm_sec, c.sec);
        EXPECT_EQ(t.tm_year, 111);
        EXPECT_EQ(t.tm_mday, 9);
    }
}

} // namespace

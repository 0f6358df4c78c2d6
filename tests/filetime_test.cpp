#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "files/filetime.h"
#include "support/fixtures.h"
#include "support/testutil.h"

namespace {

// A zone one hour ahead of UTC in winter and two in summer, and a southern-hemisphere
// zone ten hours ahead in winter (July) and eleven in summer (January).
constexpr const char *kEurope = "CET-1CEST,M3.5.0,M10.5.0/3";
// Daylight saving spans the turn of the year here, from the first Sunday in October to the first
// Sunday in April, so January has the larger offset and the rows run opposite to the European
// ones.
constexpr const char *kSydney = "AEST-10AEDT,M10.1.0,M4.1.0/3";

// The second argument is the part below a second in nanoseconds, so these values are whole
// seconds.
FILETIME ft_of(time_t t) { return win_filetime_from_unix(t, 0); }

// Takes ordinary calendar numbers and doesn't check them: month 0 becomes tm_mon -1, which the
// rejection test relies on. A weekday or day of year of -1 stands for "not known", and tests look
// for it afterwards to see whether a function filled the field.
struct tm make_tm(int year, int mon, int day, int hour, int min, int sec = 0, int wday = -1, int yday = -1)
{
    struct tm t = {};
    t.tm_year = year - 1900;
    t.tm_mon = mon - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = min;
    t.tm_sec = sec;
    t.tm_wday = wday;
    t.tm_yday = yday;
    t.tm_isdst = -1;
    return t;
}

// timegm reads the fields as UTC whatever zone the test has set, so expected values don't depend
// on the code under test or on the order of zone calls.
time_t utc(int year, int mon, int day, int hour, int min = 0, int sec = 0)
{
    struct tm t = make_tm(year, mon, day, hour, min, sec);
    return timegm(&t);
}

// One string comparison covers date, clock, weekday and day of year. The daylight-saving flag
// isn't in the string, so tests that care about it check it separately.
std::string show(const struct tm &t)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d wd%d yd%d", t.tm_year + 1900, t.tm_mon + 1,
                  t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, t.tm_wday, t.tm_yday);
    return buf;
}

// Sets the time zone and "now" for one test and puts both back afterwards.
class FileTime : public ::testing::Test {
protected:
    void zone(const char *tz, time_t now) { zone_.set(tz, &now); }

private:
    kt::ZoneScope zone_;
};

} // namespace

// A file time reads as the wall clock that was in force at the file's date, whatever the
// season of "now" and whatever volume holds the file; the plain conversion agrees.
TEST_F(FileTime, WallClockAtTheFileDateInTwoZones)
{
    struct Case {
        const char *tz;
        time_t file; // last-write time (UTC)
        int hour;    // the local clock at that moment
    };
    const Case cases[] = {
        {kEurope, utc(2024, 7, 10, 10), 12}, // summer: two hours ahead
        {kEurope, utc(2024, 1, 10, 10), 11}, // winter: one hour ahead
        {"Europe/Berlin", utc(2024, 7, 10, 10), 12},
        {"Europe/Berlin", utc(2024, 1, 10, 10), 11},
        {kSydney, utc(2024, 7, 10, 2), 12}, // southern winter: ten hours ahead
        {kSydney, utc(2024, 1, 10, 2), 13}, // southern summer: eleven
    };
    kt::TempDir dir;
    const std::string file = dir.file("pic.jpg");
    ASSERT_TRUE(kt::write_file(file, "x"));
    for (const auto &c : cases) {
        const FILETIME ft = ft_of(c.file);
        ASSERT_NE(win_setfiletimes(nullptr, &ft, &ft, file.c_str()), 0);
        for (time_t now : {utc(2024, 1, 15, 12), utc(2024, 7, 15, 12)}) {
            zone(c.tz, now);
            SCOPED_TRACE(std::string(c.tz) + " now " + std::to_string(now) + " file " + std::to_string(c.file));
            struct tm t = {};
            ASSERT_EQ(wfile_date(file.c_str(), &t), 1);
            EXPECT_EQ(t.tm_hour, c.hour);
            EXPECT_EQ(t.tm_min, 0);
            EXPECT_EQ(t.tm_mday, 10);

            struct tm plain = {};
            ASSERT_EQ(win_filetime2tm(&plain, &ft), 1);
            EXPECT_EQ(plain.tm_hour, c.hour);
            EXPECT_EQ(plain.tm_yday, -1);
            EXPECT_EQ(plain.tm_isdst, -1);
            EXPECT_EQ(plain.tm_wday, 3); // 10 January and 10 July 2024 were Wednesdays

            FILETIME back;
            ASSERT_EQ(win_tm2filetime(&back, &plain), 1);
            EXPECT_EQ(win_filetime_ticks(back), win_filetime_ticks(ft));
        }
    }
}

// Where the clocks change: the hour that repeats in autumn and the hour skipped in spring.
TEST_F(FileTime, LocalClockAroundTheChanges)
{
    zone(kEurope, utc(2024, 1, 15, 12));
    // 27 October 2024: 2:30 local happens at 0:30 UTC (summer time) and again at 1:30 UTC.
    struct tm repeated = make_tm(2024, 10, 27, 2, 30);
    FILETIME ft;
    ASSERT_EQ(win_tm2filetime(&ft, &repeated), 1); // no flag: the later one
    EXPECT_EQ(win_filetime_ticks(ft), win_filetime_ticks(ft_of(utc(2024, 10, 27, 1, 30))));
    repeated.tm_isdst = 1;
    ASSERT_EQ(win_tm2filetime(&ft, &repeated), 1);
    EXPECT_EQ(win_filetime_ticks(ft), win_filetime_ticks(ft_of(utc(2024, 10, 27, 0, 30))));
    repeated.tm_isdst = 0;
    ASSERT_EQ(win_tm2filetime(&ft, &repeated), 1);
    EXPECT_EQ(win_filetime_ticks(ft), win_filetime_ticks(ft_of(utc(2024, 10, 27, 1, 30))));
    // Both moments read as 2:30.
    for (time_t t : {utc(2024, 10, 27, 0, 30), utc(2024, 10, 27, 1, 30)}) {
        struct tm back;
        const FILETIME moment = ft_of(t);
        ASSERT_EQ(win_filetime2tm(&back, &moment), 1);
        EXPECT_EQ(show(back), "2024-10-27 02:30:00 wd0 yd-1");
    }
    // 31 March 2024: 2:30 local never happened; it is read with the winter offset (1:30 UTC,
    // which the clock showed as 3:30).
    struct tm skipped = make_tm(2024, 3, 31, 2, 30);
    ASSERT_EQ(win_tm2filetime(&ft, &skipped), 1);
    EXPECT_EQ(win_filetime_ticks(ft), win_filetime_ticks(ft_of(utc(2024, 3, 31, 1, 30))));
}

// The input here already holds local time, so utc() only serves to spell the wall-clock digits as
// ticks and no zone offset is added: 12:00 in gives 12:00 out.
TEST_F(FileTime, DirectConversionNormalises)
{
    zone(kEurope, utc(2024, 1, 15, 12));
    // 10 July 2024 12:00 local: weekday, day of year and daylight-saving flag are filled.
    FILETIME local = ft_of(utc(2024, 7, 10, 12));
    struct tm t = {};
    win_windate_to_tm_direct(&t, &local);
    EXPECT_EQ(show(t), "2024-07-10 12:00:00 wd3 yd191");
    EXPECT_EQ(t.tm_isdst, 1);

    // Years before 1975 are moved to 1975.
    local = ft_of(utc(1970, 3, 4, 5, 6, 7));
    win_windate_to_tm_direct(&t, &local);
    // Only the year is replaced, and weekday and day of year are then those of the new date: 4
    // March 1975 was a Tuesday, and 31 + 28 + 3 gives day 62 counted from 0.
    EXPECT_EQ(show(t), "1975-03-04 05:06:07 wd2 yd62");
    EXPECT_EQ(t.tm_isdst, 0);

    // Years after 2036 are moved to 2036, with a warning.
    local = ft_of(utc(2040, 5, 6, 7, 8, 9));
    ::testing::internal::CaptureStdout();
    win_windate_to_tm_direct(&t, &local);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Warning:  File date beyond 2036 in win_windate_to_tm_direct()!\n");
    EXPECT_EQ(show(t), "2036-05-06 07:08:09 wd2 yd126");
}

// Takes the clamp to 2036 through a real file, which needs a file system able to store a date in
// 2040. Only the year changes: 03:00 UTC plus the winter hour still gives 4.
TEST_F(FileTime, FileDatedBeyond2036)
{
    zone(kEurope, utc(2024, 1, 15, 12));
    kt::TempDir dir;
    const std::string file = dir.file("future.jpg");
    ASSERT_TRUE(kt::write_file(file, "x"));
    const FILETIME ft = ft_of(utc(2040, 1, 2, 3));
    ASSERT_NE(win_setfiletimes(nullptr, &ft, &ft, file.c_str()), 0);
    struct tm t = {};
    ::testing::internal::CaptureStdout();
    ASSERT_EQ(wfile_date(file.c_str(), &t), 1);
    EXPECT_NE(::testing::internal::GetCapturedStdout().find("File date beyond 2036"), std::string::npos);
    EXPECT_EQ(t.tm_year, 2036 - 1900);
    EXPECT_EQ(t.tm_hour, 4);
}

// Both directions use the offset in force now, so the round trip is exact even around clock
// changes. With winter now in Europe, 01:30 UTC on 31 March 2024 becomes 02:30, an hour the wall
// clock skips that day; on 27 October the same hour occurs twice.
TEST_F(FileTime, TmToFileTimeIsTheInverse)
{
    for (const char *tz : {kEurope, kSydney, "UTC0"}) {
        for (time_t now : {utc(2024, 1, 15, 12), utc(2024, 7, 15, 12)}) {
            zone(tz, now);
            for (time_t when : {utc(1601, 1, 1, 12), utc(1999, 12, 31, 23, 59, 59), utc(2024, 3, 31, 1, 30),
                                utc(2024, 10, 27, 1, 30), utc(2100, 2, 28, 6)}) {
                const FILETIME ft = ft_of(when);
                struct tm t;
                ASSERT_EQ(win_filetime2tm(&t, &ft), 1);
                // Starts from a value that is none of the expected ones, so a conversion that
                // reports success without writing would show up.
                FILETIME back = {1, 1};
                ASSERT_EQ(win_tm2filetime(&back, &t), 1) << tz << " " << show(t);
                EXPECT_EQ(win_filetime_ticks(back), win_filetime_ticks(ft)) << tz << " " << show(t);
            }
        }
    }
    zone("UTC0", utc(2024, 1, 15, 12));
    struct tm t = make_tm(2000, 1, 1, 0, 0);
    FILETIME ft;
    ASSERT_EQ(win_tm2filetime(&ft, &t), 1);
    // 1 January 2000 is 12,591,158,400 seconds after the start of 1601, at ten million ticks a
    // second.
    EXPECT_EQ(win_filetime_ticks(ft), 125911584000000000ULL);
}

// Fields out of range are refused, not carried over: 24:00 fails here, while win_mktime32 folds it
// into the next day. A refusal also sets the output to zero, hence the marker of 7s.
TEST_F(FileTime, TmToFileTimeRejectsImpossibleDates)
{
    zone(kEurope, utc(2024, 1, 15, 12));
    const struct tm bad[] = {
        make_tm(2023, 2, 29, 0, 0), make_tm(2024, 13, 1, 0, 0), make_tm(2024, 0, 1, 0, 0),
        make_tm(1600, 12, 31, 0, 0), make_tm(2024, 1, 1, 24, 0), make_tm(2024, 1, 1, 0, 60),
        make_tm(2024, 4, 31, 0, 0), make_tm(2024, 1, 0, 0, 0), make_tm(2024, 1, 1, -1, 0),
    };
    for (const auto &t : bad) {
        FILETIME ft = {7, 7};
        EXPECT_EQ(win_tm2filetime(&ft, &t), 0) << show(t);
        EXPECT_EQ(win_filetime_ticks(ft), 0u) << show(t);
    }
    // A leap day is fine.
    FILETIME ft;
    struct tm leap = make_tm(2024, 2, 29, 12, 0);
    EXPECT_EQ(win_tm2filetime(&ft, &leap), 1);
    // Out of range FILETIMEs leave the tm alone.
    const FILETIME huge = win_filetime_make(1ULL << 63);
    // The opposite rule to win_tm2filetime: on failure the caller's tm keeps its old contents. The
    // input has its top bit set, which puts it just past the 63-bit range.
    struct tm untouched = make_tm(2001, 2, 3, 4, 5);
    EXPECT_EQ(win_filetime2tm(&untouched, &huge), 0);
    EXPECT_EQ(show(untouched), "2001-02-03 04:05:00 wd-1 yd-1");
}

// Steps carry through day, month and year by the Gregorian leap rule: 2000 has a 29 February, 1900
// doesn't. An unknown weekday stays -1. An unknown day of year also stays -1 within a year, but
// becomes known when the step crosses New Year: 0 going forward, 364 or 365 going back.
TEST_F(FileTime, CalendarSteps)
{
    struct Step {
        void (*fn)(struct tm *);
        struct tm in;
        const char *out;
    };
    const Step cases[] = {
        {wfile_increment_hour, make_tm(1999, 12, 31, 23, 30, 0, 5, 364), "2000-01-01 00:30:00 wd6 yd0"},
        {wfile_increment_hour, make_tm(1999, 12, 31, 23, 30), "2000-01-01 00:30:00 wd-1 yd0"},
        {wfile_increment_hour, make_tm(2000, 2, 28, 23, 0, 0, 1, 58), "2000-02-29 00:00:00 wd2 yd59"},
        {wfile_increment_hour, make_tm(1900, 2, 28, 23, 0, 0, 3, 58), "1900-03-01 00:00:00 wd4 yd59"},
        {wfile_increment_hour, make_tm(2001, 4, 30, 23, 0), "2001-05-01 00:00:00 wd-1 yd-1"},
        {wfile_increment_hour, make_tm(2001, 4, 30, 10, 0), "2001-04-30 11:00:00 wd-1 yd-1"},
        {wfile_decrement_hour, make_tm(2004, 3, 1, 0, 15, 0, 1, 60), "2004-02-29 23:15:00 wd0 yd59"},
        {wfile_decrement_hour, make_tm(2001, 1, 1, 0, 0, 0, 1, 0), "2000-12-31 23:00:00 wd0 yd365"},
        {wfile_decrement_hour, make_tm(2002, 1, 1, 0, 0), "2001-12-31 23:00:00 wd-1 yd364"},
        {wfile_decrement_hour, make_tm(2003, 3, 1, 0, 0), "2003-02-28 23:00:00 wd-1 yd-1"},
        {wfile_decrement_hour, make_tm(2003, 3, 1, 5, 0), "2003-03-01 04:00:00 wd-1 yd-1"},
        {wfile_decrement_day, make_tm(2000, 3, 1, 5, 0, 0, 3, 60), "2000-02-29 05:00:00 wd2 yd59"},
        {wfile_decrement_day, make_tm(1900, 3, 1, 5, 0), "1900-02-28 05:00:00 wd-1 yd-1"},
        {wfile_decrement_day, make_tm(2000, 1, 1, 5, 0, 0, 6, 0), "1999-12-31 05:00:00 wd5 yd364"},
    };
    for (const auto &c : cases) {
        struct tm t = c.in;
        // Set to a definite value to show that the steps leave the flag alone and don't work out
        // daylight saving again.
        t.tm_isdst = 1;
        c.fn(&t);
        EXPECT_EQ(show(t), c.out) << show(c.in);
        EXPECT_EQ(t.tm_isdst, 1);
    }
}

// Fields are compared from year down to second and the first difference decides, so several rows
// have a lower field pointing the other way: 2 January 00:00 is later than 1 January 23:00. The
// summer row shows that weekday, day of year and daylight-saving flag don't count.
TEST_F(FileTime, DateComp)
{
    struct Cmp {
        struct tm a, b;
        int result;
    };
    struct tm summer = make_tm(2024, 7, 1, 12, 0, 0, 1, 182);
    summer.tm_isdst = 1;
    const Cmp cases[] = {
        {make_tm(2024, 7, 1, 12, 0, 0), make_tm(2024, 7, 1, 12, 0, 0), 0},
        {summer, make_tm(2024, 7, 1, 12, 0, 0), 0},
        {make_tm(2023, 12, 31, 23, 59, 59), make_tm(2024, 1, 1, 0, 0, 0), -1},
        {make_tm(2024, 2, 1, 0, 0, 0), make_tm(2024, 1, 31, 0, 0, 0), 1},
        {make_tm(2024, 1, 2, 0, 0, 0), make_tm(2024, 1, 1, 23, 0, 0), 1},
        {make_tm(2024, 1, 1, 1, 0, 0), make_tm(2024, 1, 1, 2, 0, 0), -1},
        {make_tm(2024, 1, 1, 1, 2, 0), make_tm(2024, 1, 1, 1, 1, 59), 1},
        {make_tm(2024, 1, 1, 1, 1, 1), make_tm(2024, 1, 1, 1, 1, 2), -1},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(wfile_datecomp(&c.a, &c.b), c.result) << show(c.a) << " vs " << show(c.b);
        // Swapping the arguments must flip the sign exactly, which a sort relies on.
        EXPECT_EQ(wfile_datecomp(&c.b, &c.a), -c.result) << show(c.b) << " vs " << show(c.a);
    }
}

TEST_F(FileTime, GetAndSetTimes)
{
    zone(kEurope, utc(2024, 1, 15, 12));
    kt::TempDir dir;
    const std::string file = dir.file("a.jpg");
    ASSERT_TRUE(kt::write_file(file, "abc"));
    const FILETIME access = ft_of(utc(2010, 1, 1, 0));
    // Adds 0.1234567 seconds, so the comparison below holds only if the full 100-nanosecond
    // resolution survives the trip through the file system.
    const FILETIME write = win_filetime_make(win_filetime_ticks(ft_of(utc(2011, 6, 7, 8, 9, 10))) + 1234567);
    ASSERT_NE(win_setfiletimes(&access, nullptr, &write, file.c_str()), 0);
    FILETIME a, c, w;
    ASSERT_NE(win_getfiletimes(&a, &c, &w, file.c_str()), 0);
    EXPECT_EQ(win_filetime_ticks(a), win_filetime_ticks(access));
    EXPECT_EQ(win_filetime_ticks(w), win_filetime_ticks(write));
    EXPECT_NE(win_filetime_ticks(c), 0u);

    // No last-access time, or an all-zero one: only the last-write time changes.
    const FILETIME later = ft_of(utc(2015, 5, 5, 5));
    const FILETIME zero = {0, 0};
    ASSERT_NE(win_setfiletimes(nullptr, &later, &later, file.c_str()), 0);
    // A zero access time and no write time leave both as they were, so the write time checked
    // below is still the one from the call before.
    ASSERT_NE(win_setfiletimes(&zero, &later, nullptr, file.c_str()), 0);
    ASSERT_NE(win_getfiletimes(&a, nullptr, &w, file.c_str()), 0);
    EXPECT_EQ(win_filetime_ticks(a), win_filetime_ticks(access));
    EXPECT_EQ(win_filetime_ticks(w), win_filetime_ticks(later));
    struct stat st;
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // Reads the time through stat as well, so a mistake made equally in setting and getting
    // couldn't cancel out.
    EXPECT_EQ(st.st_mtime, utc(2015, 5, 5, 5));
    // Setting times must not touch the contents. Reading comes after the access-time check because
    // a read may itself move that time.
    EXPECT_EQ(kt::read_file(file), "abc");

    // Missing files: failure, outputs untouched.
    const std::string missing = dir.file("missing.jpg");
    FILETIME keep = {5, 6};
    EXPECT_EQ(win_getfiletimes(&keep, &keep, &keep, missing.c_str()), 0);
    EXPECT_EQ(keep.dwLowDateTime, 5u);
    EXPECT_EQ(win_setfiletimes(nullptr, &later, &later, missing.c_str()), 0);
    // All bits set is beyond the 63-bit range, so the call fails and the file keeps its 2015 date.
    const FILETIME huge = win_filetime_make(~0ULL);
    EXPECT_EQ(win_setfiletimes(nullptr, nullptr, &huge, file.c_str()), 0);
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, utc(2015, 5, 5, 5));
    // The failed set above must not have created the file.
    EXPECT_FALSE(kt::file_exists(missing));
    struct tm t = make_tm(2001, 2, 3, 4, 5);
    EXPECT_EQ(wfile_date(missing.c_str(), &t), 0);
    EXPECT_EQ(show(t), "2001-02-03 04:05:00 wd-1 yd-1");
}

TEST_F(FileTime, PlatformPieces)
{
    // FILETIME and SYSTEMTIME agree on a known moment and on the first day of the range.
    SYSTEMTIME st;
    FILETIME ft = win_filetime_make(125911584000000000ULL + 10000 * 1234);
    ASSERT_EQ(FileTimeToSystemTime(&ft, &st), 1);
    EXPECT_EQ(st.wYear, 2000);
    EXPECT_EQ(st.wMonth, 1);
    EXPECT_EQ(st.wDay, 1);
    EXPECT_EQ(st.wDayOfWeek, 6);
    EXPECT_EQ(st.wSecond, 1);
    EXPECT_EQ(st.wMilliseconds, 234);
    FILETIME back;
    ASSERT_EQ(SystemTimeToFileTime(&st, &back), 1);
    EXPECT_EQ(win_filetime_ticks(back), win_filetime_ticks(ft));
    ft = win_filetime_make(0);
    ASSERT_EQ(FileTimeToSystemTime(&ft, &st), 1);
    EXPECT_EQ(st.wYear, 1601);
    EXPECT_EQ(st.wDayOfWeek, 1);

    // The 32-bit calendar range.
    zone("UTC0", utc(2024, 1, 15, 12));
    struct tm t = make_tm(2038, 1, 19, 3, 14, 7);
    EXPECT_EQ(win_mktime32(&t), INT32_MAX);
    struct tm late = make_tm(2038, 1, 19, 3, 14, 8);
    EXPECT_EQ(win_mktime32(&late), -1);
    EXPECT_EQ(late.tm_wday, -1);
    struct tm early = make_tm(1969, 12, 31, 23, 59, 59);
    EXPECT_EQ(win_mktime32(&early), -1);
    struct tm folded = make_tm(2024, 2, 28, 24, 0);
    EXPECT_NE(win_mktime32(&folded), -1);
    EXPECT_EQ(show(folded), "2024-02-29 00:00:00 wd4 yd59");
    EXPECT_FALSE(win_localtime32(-1).has_value());
    ASSERT_TRUE(win_localtime32(0).has_value());
    EXPECT_EQ(win_localtime32(0)->tm_year, 70);
}

TEST_F(FileTime, LocalShiftAtTheEndsOfTheRange)
{
    // A stored FILETIME can hold any 63-bit value; moving the last ones by a positive
    // offset, or the first ones by a negative one, leaves the range and must fail.
    const FILETIME last = win_filetime_make((1ULL << 63) - 1);
    const FILETIME first = win_filetime_make(0);
    FILETIME out = win_filetime_make(42);
    zone("EET-2", utc(2024, 1, 15, 12));
    EXPECT_EQ(win_utc_to_local(&last, &out), 0);
    EXPECT_EQ(win_local_to_utc(&first, &out), 0);
    struct tm t = make_tm(2001, 2, 3, 4, 5);
    EXPECT_EQ(win_filetime2tm(&t, &last), 0);
    EXPECT_EQ(show(t), "2001-02-03 04:05:00 wd-1 yd-1");
    zone("EST5", utc(2024, 1, 15, 12));
    EXPECT_EQ(win_local_to_utc(&last, &out), 0);
    EXPECT_EQ(win_utc_to_local(&first, &out), 0);
    EXPECT_EQ(win_filetime_ticks(out), 42u);
    // One tick inside the range still moves.
    const FILETIME near_end = win_filetime_make((1ULL << 63) - 1 - 5 * 3600 * 10000000ULL);
    ASSERT_EQ(win_local_to_utc(&near_end, &out), 1);
    EXPECT_EQ(win_filetime_ticks(out), (1ULL << 63) - 1);
}

TEST_F(FileTime, UnixTimesOutsideTheFileTimeRange)
{
    // Some file systems (tmpfs, btrfs, xfs) keep 64-bit second counts far beyond what a
    // FILETIME can hold: such times end at the last second of the year 30827, where they
    // still convert to local time and read as the latest date (2036).
    const SYSTEMTIME last = {30827, 12, 0, 31, 23, 59, 59, 0};
    FILETIME expected;
    ASSERT_EQ(SystemTimeToFileTime(&last, &expected), 1);
    // The first value is one second past the end of the year 30827. The largest would overflow 64
    // bits if simply multiplied into ticks, so the limit has to be applied before that. The
    // nanoseconds are dropped at the limit as well.
    for (int64_t seconds : {int64_t{910670515200}, int64_t{99999999999999}, INT64_MAX})
        EXPECT_EQ(win_filetime_ticks(win_filetime_from_unix(seconds, 999999999)), win_filetime_ticks(expected))
            << seconds;
    EXPECT_EQ(win_filetime_ticks(win_filetime_from_unix(910670515199, 0)), win_filetime_ticks(expected));
    // One second before 1601, and the lowest possible count, both end at 0 and don't wrap to a
    // huge tick value.
    for (int64_t seconds : {int64_t{-11644473601}, INT64_MIN})
        EXPECT_EQ(win_filetime_ticks(win_filetime_from_unix(seconds, 0)), 0u) << seconds;
    // The first second of 1601 is tick 0, and 100 nanoseconds make one tick.
    EXPECT_EQ(win_filetime_ticks(win_filetime_from_unix(-11644473600, 100)), 1u);

    zone(kSydney, utc(2024, 1, 15, 0));
    // The capped value lies far enough below the 63-bit end that Sydney's eleven hours can be
    // added without failing.
    const FILETIME far = win_filetime_from_unix(99999999999999, 0);
    struct tm t = {};
    ::testing::internal::CaptureStdout();
    win_file_windate_to_tm(&t, &far, "x");
    EXPECT_NE(::testing::internal::GetCapturedStdout().find("File date beyond 2036"), std::string::npos);
    EXPECT_EQ(t.tm_year, 2036 - 1900);
}

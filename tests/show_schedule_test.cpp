// kadrex-show's schedule: the --on values read, and whether a local time falls in them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "show/show_schedule.h"

namespace {

// A local time on a week day (0 Sunday) at hh:mm.
std::tm at(int wday, int hour, int min)
{
    // The braces zero the fields not set below, so the seconds are 0 and each case depends on week
    // day, hour and minute alone.
    std::tm t{};
    t.tm_wday = wday;
    t.tm_hour = hour;
    t.tm_min = min;
    return t;
}

TEST(ShowSchedule, ReadsRangesAndDays)
{
    struct Case {
        const char *text;
        bool ok;
        size_t ranges;
    } cases[] = {
        {"07:00-22:30", true, 1},          {"7:00-22:30", true, 1},          {"Sa-Su 09:00-23:00", true, 1},
        {"Mo-Fr 07:00-08:00,Sa 10:00-11:00", true, 2}, {"22:00-02:00", true, 1}, {"00:00-24:00", true, 1},
        {"fr-mo 08:00-09:00", true, 1},    {"07:00", false, 0},              {"7-22", false, 0},
        {"07:00-07:00", false, 0},         {"24:00-01:00", false, 0},        {"07:60-08:00", false, 0},
        {"Xy 07:00-08:00", false, 0},      {"Mo-Fr", false, 0},              {"07:00-08:00,", false, 0},
        {"", false, 0},                    {"07:000-08:00", false, 0},
    };
    for (const Case &c : cases) {
        // A fresh vector for each case, since parsing adds to what the vector already holds.
        std::vector<ShowOnRange> r;
        EXPECT_EQ(show_schedule_parse(c.text, &r), c.ok) << c.text;
        // Checked for refused texts too: "07:00-08:00," starts with a good range, yet must leave
        // none behind.
        EXPECT_EQ(r.size(), c.ranges) << c.text;
    }
}

TEST(ShowSchedule, DecidesByTheWallClock)
{
    std::vector<ShowOnRange> r;
    ASSERT_TRUE(show_schedule_parse("Mo-Fr 07:00-08:00", &r));
    // Added to the range above, not in place of it: Monday 07:00 below is on only if the first
    // range is still there.
    ASSERT_TRUE(show_schedule_parse("Sa-Su 09:00-23:00,Fr 22:00-02:00", &r));
    // A range holds its first minute but not its last, so Monday 07:00 is on and 08:00 off. One
    // past midnight belongs to the day it starts: Friday's 22:00-02:00 covers Saturday 01:59, but
    // Sunday 01:00 is off.
    struct Case {
        int wday, hour, min;
        bool on;
    } cases[] = {
        {1, 6, 59, false}, {1, 7, 0, true},   {1, 7, 59, true},  {1, 8, 0, false}, {5, 7, 30, true},
        {6, 7, 30, false}, {6, 9, 0, true},   {0, 22, 59, true}, {0, 23, 0, false}, {5, 23, 0, true},
        {6, 1, 59, true},  {6, 2, 0, false},  {4, 23, 0, false}, {0, 1, 0, false},
    };
    for (const Case &c : cases) EXPECT_EQ(show_schedule_on(r, at(c.wday, c.hour, c.min)), c.on) << c.wday << " " << c.hour << ":" << c.min;
    EXPECT_TRUE(show_schedule_on({}, at(3, 3, 0))); // no ranges: always on

    // Sunday night into Monday morning wraps around the week.
    std::vector<ShowOnRange> w;
    ASSERT_TRUE(show_schedule_parse("Su 23:00-01:00", &w));
    EXPECT_TRUE(show_schedule_on(w, at(1, 0, 30)));
    EXPECT_FALSE(show_schedule_on(w, at(1, 1, 0)));
}

} // namespace

/*
 * Checks that picinfo_date_sort puts records in ascending order of date and time, in place, and
 * pins down where records with equal dates end up. The small cases build records with rec, pass
 * them through sorted and compare the names, joined by order, with an expected string. The large
 * case calls the sort directly, because it also compares each sorted record with its original.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "picinfo/date_sort.h"

namespace {

// Year and month are given as people write them and shifted to what tm stores: 2011, 7 becomes
// 111, 6.
PICINFO rec(const char *name, int year, int mon, int mday, int hour = 12, int min = 0, int sec = 0, int isdst = 0)
{
    PICINFO p{};
    p.name = name;
    p.date.tm_year = year - 1900;
    p.date.tm_mon = mon - 1;
    p.date.tm_mday = mday;
    p.date.tm_hour = hour;
    p.date.tm_min = min;
    p.date.tm_sec = sec;
    p.date.tm_isdst = isdst;
    p.date.tm_wday = mday % 7; // not part of the order
    p.date.tm_yday = -1;
    return p;
}

std::string order(const std::vector<PICINFO> &v)
{
    std::string s;
    for (const PICINFO &p : v) s += std::string(p.name) + " ";
    return s;
}

std::string sorted(std::vector<PICINFO> v)
{
    picinfo_date_sort(v.data(), static_cast<int>(v.size()));
    return order(v);
}

} // namespace

TEST(DateSort, NothingToSort)
{
    picinfo_date_sort(nullptr, 0);
    std::vector<PICINFO> one{rec("a", 2011, 7, 3)};
    EXPECT_EQ(sorted(one), "a ");
}

TEST(DateSort, AscendingByDate)
{
    EXPECT_EQ(sorted({rec("3jul", 2011, 7, 3), rec("1jul", 2011, 7, 1), rec("2jul", 2011, 7, 2)}), "1jul 2jul 3jul ");
    // The year outranks the rest: y, 31 December 2010 at 23:59:59, comes before m, 1 January 2011
    // at midnight.
    EXPECT_EQ(sorted({rec("s2", 2011, 7, 1, 8, 0, 2), rec("s1", 2011, 7, 1, 8, 0, 1), rec("y", 2010, 12, 31, 23, 59, 59),
                      rec("m", 2011, 1, 1, 0, 0, 0), rec("h", 2011, 7, 1, 7, 59, 59)}),
              "y m h s1 s2 ");
}

TEST(DateSort, EqualDatesEndInTheHeapOrder)
{
    // P and Q equal, R earlier: R, Q, P.
    EXPECT_EQ(sorted({rec("P", 2011, 7, 2), rec("Q", 2011, 7, 2), rec("R", 2011, 7, 1)}), "R Q P ");
    // A differing daylight-saving flag does not make dates differ.
    EXPECT_EQ(sorted({rec("P", 2011, 7, 2, 12, 0, 0, 1), rec("Q", 2011, 7, 2, 12, 0, 0, 0), rec("R", 2011, 7, 1)}),
              "R Q P ");
    // All equal: the order the sequence of moves produces.
    EXPECT_EQ(sorted({rec("a", 2011, 7, 2), rec("b", 2011, 7, 2)}), "b a ");
    // A stable sort would leave a b c d; here a, the first, goes last and the others keep their
    // order.
    EXPECT_EQ(sorted({rec("a", 2011, 7, 2), rec("b", 2011, 7, 2), rec("c", 2011, 7, 2), rec("d", 2011, 7, 2)}),
              "b c d a ");
}

TEST(DateSort, LargerArraysAreOrderedAndKeepEveryRecord)
{
    std::vector<PICINFO> v;
    for (int i = 0; i < 200; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "n%d", i);
        // The multipliers share no factor with their moduli, and the cycles of 11, 12, 28 and 24
        // repeat together only after 1848 records, so no two of these 200 dates are equal.
        v.push_back(rec(name, 2000 + (i * 37) % 11, 1 + (i * 5) % 12, 1 + (i * 13) % 28, (i * 7) % 24));
        std::snprintf(v.back().caption, sizeof v.back().caption, "caption %d\n", i);
    }
    std::vector<PICINFO> s = v;
    picinfo_date_sort(s.data(), static_cast<int>(s.size()));
    for (size_t i = 1; i < s.size(); ++i) {
        const tm &a = s[i - 1].date, &b = s[i].date;
        EXPECT_LE(std::tie(a.tm_year, a.tm_mon, a.tm_mday, a.tm_hour), std::tie(b.tm_year, b.tm_mon, b.tm_mday, b.tm_hour));
    }
    // Every record is there once, whole.
    std::vector<int> seen(v.size());
    for (const PICINFO &p : s) {
        int i = std::atoi(p.name.c_str() + 1);
        ++seen[static_cast<size_t>(i)];
        const PICINFO &was = v[static_cast<size_t>(i)];
        EXPECT_EQ(p.name, was.name);
        EXPECT_STREQ(p.caption, was.caption);
        EXPECT_EQ(std::memcmp(&p.date, &was.date, sizeof p.date), 0);
    }
    for (int c : seen) EXPECT_EQ(c, 1);
}

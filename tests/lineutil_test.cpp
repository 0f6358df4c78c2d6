/*
 * Runs four small text helpers over tables of inputs and expected results: trimming a line in
 * place, finding a pattern, recognising an integer and printing a number with commas. A failed row
 * prints its input, so the table entry can be found.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "text/lineutil.h"

namespace {

TEST(LineUtil, CleanLine)
{
    const std::pair<std::string, std::string> cases[] = {
        {"\t  abc \r\n", "abc"},
        {" ", ""},
        {"\t \t", ""},
        {"", ""},
        {"abc\ndef", "abc"},
        {"a b", "a b"},
        {"\nabc", ""},
        {"abc\rdef\n", "abc"},
        {"  x\t", "x"},
        {"\x01 a \x01", "\x01 a \x01"}, // other control characters are not blanks
        {"  lead only", "lead only"},
        {"trail only  ", "trail only"},
    };
    for (const auto &[in, want] : cases) {
        // clean_line changes its argument in place, so each input is copied into a writable buffer
        // first.
        char buf[64];
        std::strcpy(buf, in.c_str());
        clean_line(buf);
        EXPECT_EQ(std::string(buf), want) << '"' << in << '"';
    }
}

TEST(LineUtil, InString)
{
    struct Case {
        const char *s, *pattern;
        int want;
    };
    // The result is the offset of the first match, ignoring case, or -1. An empty pattern matches
    // at 0, even in an empty string. Finding aab in aaab at 1 needs a fresh start after the
    // partial match at 0.
    const Case cases[] = {
        {"D:\\GS9", "gs", 3},  {"D:\\GS9", "x", -1}, {"abc", "abcd", -1}, {"abc", "", 0},
        {"", "", 0},           {"", "a", -1},        {"abcABC", "CA", 2},  {"abc", "ABC", 0},
        {"xxabc", "abc", 2},   {"ab", "b", 1},       {"a[b", "[B", 1},    {"aaab", "aab", 1},
    };
    for (const auto &c : cases) EXPECT_EQ(in_string(c.s, c.pattern), c.want) << c.s << " / " << c.pattern;
}

TEST(LineUtil, IsAnInteger)
{
    // Judges the form alone: 2147483648999 counts although it does not fit in 32 bits.
    const std::pair<const char *, int> cases[] = {
        {"007", 1}, {"+5", 1}, {"-3", 1},  {"0", 1},    {"2147483648999", 1}, {"", 0},   {"-", 0},  {"+", 0},
        {"12a", 0}, {"1.5", 0}, {" 12", 0}, {"12 ", 0}, {"+-1", 0},           {"--1", 0}, {"1-", 0}, {"0x1", 0},
    };
    for (const auto &[s, want] : cases) EXPECT_EQ(is_an_integer(s), want) << '"' << s << '"';
}

TEST(LineUtil, CommaPrint)
{
    // INT32_MIN has no positive counterpart in int32_t, so negating it in that type would
    // overflow. 1005 checks that a group keeps its leading zeros.
    const std::pair<int32_t, const char *> cases[] = {
        {0, "0"},
        {7, "7"},
        {999, "999"},
        {1000, "1,000"},
        {1005, "1,005"},
        {100000, "100,000"},
        {1234567, "1,234,567"},
        {-1234, "-1,234"},
        {-999, "-999"},
        {3000000, "3,000,000"},
        {INT32_MAX, "2,147,483,647"},
        {INT32_MIN, "-2,147,483,648"},
    };
    for (const auto &[n, want] : cases) {
        char buf[15]; // the longest result and its terminating zero
        comma_print(buf, n);
        EXPECT_STREQ(buf, want) << n;
    }
}

} // namespace

#include "text/datetext.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "platform/wintime.h"
#include "text/lineutil.h"

namespace {

// Copies at most `max` characters of `src` into `dst` (which holds max + 1).
void copy_text(char *dst, const char *src, size_t max)
{
    size_t n = std::strlen(src);
    if (n > max) n = max;
    std::memcpy(dst, src, n);
    dst[n] = '\0';
}

void replace_chars(char *s, const char *from, char to)
{
    for (; *s; ++s)
        if (std::strchr(from, *s)) *s = to;
}

bool starts_ampm(const char *s) { return strncasecmp(s, "am", 2) == 0 || strncasecmp(s, "pm", 2) == 0; }

// A word's value: a signed integer, a month 1..12 by its name, or -1 for anything else.
struct Word {
    int value = -1;
    bool month = false;
};

Word read_word(const char *w)
{
    static constexpr const char *months[12] = {"jan", "feb", "mar", "apr", "may", "jun",
                                               "jul", "aug", "sep", "oct", "nov", "dec"};
    Word r;
    if (is_an_integer(w)) {
        long v = std::strtol(w, nullptr, 10); // saturates at LONG_MIN/MAX
        r.value = v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v);
        return r;
    }
    for (int m = 0; m < 12; ++m)
        if (strncasecmp(w, months[m], 3) == 0) {
            r.value = m + 1;
            r.month = true;
        }
    return r;
}

// Splits `s` (blank-separated) into at most three words and reads them. Each word fits the
// 32-byte copy the caller made. The number of words.
int split_words(char *s, Word w[3])
{
    int n = 0;
    for (char *p = s; n < 3;) {
        while (*p && std::isspace(static_cast<unsigned char>(*p))) ++p;
        if (!*p) break;
        char *start = p;
        while (*p && !std::isspace(static_cast<unsigned char>(*p))) ++p;
        char word[32];
        copy_text(word, start, static_cast<size_t>(p - start));
        w[n++] = read_word(word);
    }
    return n;
}

struct DateFields {
    int month = 1, day = 1, year = 0;
    bool has_year = false;
};

// Which word is the month, the day and the year: a month name decides where it stands;
// otherwise numbers up to 12 are months, up to 31 days, larger ones years. Month and day
// out of range become 1.
DateFields assign_fields(const Word w[3], int n)
{
    DateFields d;
    auto set_year = [&](int v) { d.year = v, d.has_year = true; };
    if (n > 0) {
        const int v0 = w[0].value, v1 = w[1].value, v2 = w[2].value;
        if (w[0].month) {
            d.month = v0;
            if (n >= 2) d.day = v1;
            if (n == 3) set_year(v2);
        } else if (n >= 2 && w[1].month && v0 <= 31) {
            d.month = v1, d.day = v0;
            if (n == 3) set_year(v2);
        } else if (n >= 2 && w[1].month) {
            d.month = v1;
            if (n == 3) d.day = v2;
            set_year(v0);
        } else if (n == 3 && w[2].month && v1 <= 31) {
            d.month = v2, d.day = v1, set_year(v0);
        } else if (n == 3 && w[2].month) {
            d.month = v2, d.day = v0, set_year(v1);
        } else if (v0 <= 12) {
            d.month = v0;
            if (n >= 2) d.day = v1;
            if (n == 3) set_year(v2);
        } else if (v0 <= 31) {
            d.day = v0;
            if (n >= 2) d.month = v1;
            if (n == 3) set_year(v2);
        } else if (n >= 2 && v1 > 12) {
            if (n == 3) d.month = v2;
            d.day = v1;
            set_year(v0);
        } else {
            if (n >= 2) d.month = v1;
            if (n == 3) d.day = v2;
            set_year(v0);
        }
    }
    if (d.month < 1 || d.month > 12) d.month = 1;
    if (d.day < 1 || d.day > 31) d.day = 1;
    return d;
}

// A year as written: two digits go into this century, or the one before when more than 5
// years ahead of now.
int full_year(int year)
{
    if (year >= 100) return year;
    const std::optional<struct tm> lt = win_localtime(win_now());
    const int this_year = (lt ? lt->tm_year : 0) + 1900;
    const int century = this_year / 100 * 100;
    return year + (year > this_year % 100 + 5 ? century - 100 : century);
}

// The 32-bit conversion folds out-of-range days into the next month and fills weekday,
// day of year and daylight-saving flag; outside 1970..2038 the fields stay as read.
void normalise_date(struct tm *tm)
{
    tm->tm_wday = tm->tm_yday = tm->tm_isdst = -1;
    if (win_mktime32(tm) == -1) tm->tm_wday = tm->tm_yday = tm->tm_isdst = 0;
}

} // namespace

void structtm_from_time(struct tm *tm, const char *text)
{
    tm->tm_hour = tm->tm_min = tm->tm_sec = 0;
    char s[32];
    copy_text(s, text, 31);
    replace_chars(s, ":", ' ');
    bool am = false, pm = false;
    if (std::strlen(s) > 1) {
        int i = in_string(s, "am");
        if (i >= 0) am = true, s[i] = s[i + 1] = ' ';
        i = in_string(s, "pm");
        if (i >= 0) pm = true, s[i] = s[i + 1] = ' ';
    }
    int h = 0, m = 0;
    double sec = 0;
    int n = std::sscanf(s, "%d %d %lf", &h, &m, &sec);
    if (n >= 1) tm->tm_hour = h;
    if (n >= 2) tm->tm_min = m;
    if (n >= 3 && sec > INT_MIN && sec < INT_MAX) tm->tm_sec = static_cast<int>(sec);
    if (am && tm->tm_hour >= 1 && tm->tm_hour <= 12) {
        if (tm->tm_hour == 12) tm->tm_hour = 0;
    } else if (pm && tm->tm_hour >= 1 && tm->tm_hour <= 12) {
        if (tm->tm_hour != 12) tm->tm_hour += 12;
    }
}

void structtm_from_date(struct tm *tm, const char *text)
{
    tm->tm_year = 0;
    tm->tm_mon = 0;
    tm->tm_mday = 1;
    char s[32];
    copy_text(s, text, 31);
    replace_chars(s, "-/\\.:", ' ');

    Word w[3];
    const DateFields d = assign_fields(w, split_words(s, w));
    tm->tm_mon = d.month - 1;
    tm->tm_mday = d.day;
    if (d.has_year && d.year >= 0) tm->tm_year = full_year(d.year) - 1900;
    tm->tm_hour = tm->tm_min = tm->tm_sec = 0;
    normalise_date(tm);
}

void structtm_from_datetime(struct tm *tm, const char *text)
{
    tm->tm_year = tm->tm_mon = 0;
    tm->tm_mday = 1;
    tm->tm_hour = tm->tm_min = tm->tm_sec = 0;

    char s[64];
    copy_text(s, text, 63);
    replace_chars(s, ",\t", ' ');
    clean_line(s);
    // "2:05 PM" -> "2:05PM", so the time stays one word.
    for (size_t i = 0; s[i] && std::strlen(s) > 2;) {
        if (s[i] == ' ' && starts_ampm(s + i + 1))
            std::memmove(s + i, s + i + 1, std::strlen(s + i)); // moves the terminator too
        else
            ++i;
    }

    char *colon = std::strchr(s, ':');
    if (!colon) {
        structtm_from_date(tm, s);
        return;
    }
    // The time is the word holding the first colon; the rest is the date.
    char *start = colon;
    while (start > s && start[-1] != ' ') --start;
    char *end = colon;
    while (*end && *end != ' ') ++end;
    char time_word[64];
    copy_text(time_word, start, static_cast<size_t>(end - start));
    char date[64];
    if (start > s) {
        // Drop the word with the blank in front of it.
        size_t keep = static_cast<size_t>(start - 1 - s);
        std::memcpy(date, s, keep);
        copy_text(date + keep, end, sizeof date - 1 - keep);
    } else {
        // A time at the start: the date is what follows it and its blank.
        copy_text(date, *end ? end + 1 : end, sizeof date - 1);
    }

    structtm_from_time(tm, time_word);
    int h = tm->tm_hour, m = tm->tm_min, sec = tm->tm_sec;
    structtm_from_date(tm, date);
    tm->tm_hour = h, tm->tm_min = m, tm->tm_sec = sec;
}

Clock12 clock12_from_hour(int hour)
{
    const char *half = hour >= 12 ? "pm" : "am";
    if (hour > 12) return {hour - 12, half};
    if (hour <= 0) return {12, half};
    return {hour, half};
}

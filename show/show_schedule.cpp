/*
 * Reads weekly on-times from text and tells whether a local time falls within them.
 * show_schedule_parse cuts the text at commas, and parse_item turns each piece into a day mask
 * with start and end minutes, where an end past 1440 lies in the next day. show_schedule_on
 * measures the time since each start around the week, so no range is split at midnight.
 */
#include "show/show_schedule.h"

#include <cstdio>
#include <cstdlib>

#include "platform/holders.h"

namespace {

constexpr int DAY_MINUTES = 24 * 60;
constexpr int WEEK_MINUTES = 7 * DAY_MINUTES;
// tm_wday order, Sunday first.
constexpr std::string_view DAY_NAMES[7] = {"su", "mo", "tu", "we", "th", "fr", "sa"};

std::string_view trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

int day_of(std::string_view s)
{
    // Setting bit 0x20 makes ASCII capitals small, so "MO" and "mo" both match.
    if (s.size() != 2) return -1;
    const char a = static_cast<char>(s[0] | 0x20), b = static_cast<char>(s[1] | 0x20);
    for (int d = 0; d < 7; ++d)
        if (DAY_NAMES[d][0] == a && DAY_NAMES[d][1] == b) return d;
    return -1;
}

// "7:00", "07:00", "24:00": minutes after midnight, -1 when not a time.
int minutes_of(std::string_view s)
{
    const size_t colon = s.find(':');
    // Hours take one or two digits, minutes exactly two: "7:05" passes, "7:5" does not.
    if (colon == std::string_view::npos || colon == 0 || colon > 2 || s.size() != colon + 3) return -1;
    int h = 0, m = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        if (i == colon) continue;
        if (s[i] < '0' || s[i] > '9') return -1;
        (i < colon ? h : m) = (i < colon ? h : m) * 10 + (s[i] - '0');
    }
    if (m > 59 || h > 24 || (h == 24 && m != 0)) return -1;
    return h * 60 + m;
}

bool parse_days(std::string_view s, unsigned *days)
{
    const size_t dash = s.find('-');
    const int a = day_of(dash == std::string_view::npos ? s : s.substr(0, dash));
    const int b = dash == std::string_view::npos ? a : day_of(s.substr(dash + 1));
    if (a < 0 || b < 0) return false;
    *days = 0;
    // The last day is tested after its bit is set, so it is included: "Fr-Mo" goes 5, 6, 0, 1 and
    // gives 0x63.
    for (int d = a;; d = (d + 1) % 7) {
        *days |= 1u << d;
        if (d == b) break;
    }
    return true;
}

bool parse_item(std::string_view item, ShowOnRange *r)
{
    item = trim(item);
    const size_t space = item.find_first_of(" \t");
    if (space != std::string_view::npos) {
        if (!parse_days(item.substr(0, space), &r->days)) return false;
        item = trim(item.substr(space));
    }
    const size_t dash = item.find('-');
    if (dash == std::string_view::npos) return false;
    const int s = minutes_of(item.substr(0, dash)), e = minutes_of(item.substr(dash + 1));
    // 24:00 may end a range but not start one, which keeps start at 1439 or less. A whole day is
    // written 0:00-24:00, as equal times are refused.
    if (s < 0 || e < 0 || s == DAY_MINUTES || s == e) return false;
    r->start = s;
    // 22:00-6:00 gives start 1320 and end 360 + 1440 = 1800.
    r->end = e > s ? e : e + DAY_MINUTES;
    return true;
}

} // namespace

bool show_schedule_parse(std::string_view text, std::vector<ShowOnRange> *out)
{
    // Collected apart, so that a bad item leaves *out as it was.
    std::vector<ShowOnRange> ranges;
    for (;;) {
        const size_t comma = text.find(',');
        ShowOnRange r;
        if (!parse_item(text.substr(0, comma), &r)) return false;
        ranges.push_back(r);
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    out->insert(out->end(), ranges.begin(), ranges.end());
    return true;
}

bool show_schedule_on(const std::vector<ShowOnRange> &ranges, const std::tm &t)
{
    if (ranges.empty()) return true;
    const int now = t.tm_wday * DAY_MINUTES + t.tm_hour * 60 + t.tm_min;
    for (const ShowOnRange &r : ranges)
        for (int d = 0; d < 7; ++d) {
            if (!(r.days & (1u << d))) continue;
            // The second modulo lifts a negative remainder into the week. For "Sa 22:00-6:00" on
            // Sunday at 1:00, 60 - 9960 = -9900 becomes 180, less than the length of 480: on. The
            // end minute itself is off.
            const int since_start = ((now - (d * DAY_MINUTES + r.start)) % WEEK_MINUTES + WEEK_MINUTES) % WEEK_MINUTES;
            if (since_start < r.end - r.start) return true;
        }
    return false;
}

ShowWallClock::ShowWallClock()
{
    // Read once, at construction; a variable set to nothing counts as unset.
    if (const char *f = std::getenv("KADREX_SHOW_CLOCK"); f && *f) file_ = f;
}

std::time_t ShowWallClock::now() const
{
    if (!file_.empty()) {
        FileHandle f = file_open(file_.c_str(), "r");
        long long seconds = 0;
        if (f && std::fscanf(f.get(), "%lld", &seconds) == 1) return static_cast<std::time_t>(seconds);
    }
    return std::time(nullptr);
}

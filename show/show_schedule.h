// When kadrex-show's screen is on (--on): ranges of the local wall-clock time, each on some
// days of the week. The state is decided afresh from the wall clock each time it is asked, so
// a daylight-saving change or a clock set forward or back moves nothing.
#pragma once
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

struct ShowOnRange {
    unsigned days = 0x7f; // bit d: the range starts on week day d (0 Sunday, as tm_wday)
    int start = 0;        // minutes after midnight, 0 to 1439
    int end = 0;          // minutes after the start day's midnight: after `start`, at most start + 1440
};

// Adds the ranges of one --on value: comma-separated items "[DAYS ]HH:MM-HH:MM", DAYS one day
// (Mo Tu We Th Fr Sa Su) or a span of them ("Mo-Fr", "Fr-Mo"); a range whose end comes before its
// start goes on past midnight; 24:00 is the end of the day. False when the text is not that.
bool show_schedule_parse(std::string_view text, std::vector<ShowOnRange> *out);

// Whether local time `t` falls in one of the ranges (always, when there are none).
bool show_schedule_on(const std::vector<ShowOnRange> &ranges, const std::tm &t);

// The wall clock the schedule is read from: the system's, or, when the environment names a
// file in KADREX_SHOW_CLOCK (for tests), the seconds since 1970 written in that file, read
// again each time (the system's clock when it cannot be read).
class ShowWallClock {
public:
    ShowWallClock();
    std::time_t now() const;

private:
    std::string file_;
};

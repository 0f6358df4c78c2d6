#include "platform/wintime.h"

#include <atomic>
#include <mutex>
#include <sys/stat.h>

namespace {

constexpr int64_t kTicksPerSecond = 10000000;
constexpr int64_t kTicksPerDay = kTicksPerSecond * 86400;
// 369 years of 365 days make 134685, plus 89 leap days (92 fourth years less 1700, 1800 and 1900).
constexpr int64_t kDays1601To1970 = 134774;
// Ticks are compared with this before a cast to int64_t, since larger values would turn negative.
constexpr uint64_t kTicksLimit = 1ULL << 63;
// 1 January 30828 0:00 UTC, the first day that no calendar conversion here accepts.
constexpr int64_t kUnixSeconds30828 = 910670515200;
constexpr uint64_t kTicks30828 = 9223149888000000000ULL;
static_assert((kUnixSeconds30828 + kDays1601To1970 * 86400) * kTicksPerSecond == kTicks30828);

// "Now" fixed by a test (two-digit years are read against it); atomic, as any thread may ask.
// The C library reads the zone's rules (TZ, /etc/localtime) into records of its own on every
// conversion, under a lock that race detectors can't see: every conversion here takes this one,
// so that threads converting times at once are seen to take turns.
std::mutex zone_lock;

std::atomic<bool> g_now_fixed{false};
std::atomic<time_t> g_now{0};

// Plain division truncates towards zero; dates before the epoch need rounding down, so
// floor_div(-1, 400) is -1, not 0.
int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Days since 1 January 1970 of a proleptic Gregorian date, and back.
int64_t days_from_civil(int64_t y, unsigned m, unsigned d)
{
    // Years are counted from March, which puts the leap day last; January and February belong to
    // the year before.
    y -= m <= 2;
    const int64_t era = floor_div(y, 400);
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // 1 January 1970 becomes year 1969, day 306; with era 4 and day 135080 of that era, the sum
    // below comes to 0.
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void civil_from_days(int64_t z, int64_t *y, unsigned *m, unsigned *d)
{
    z += 719468;
    const int64_t era = floor_div(z, 146097);
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // The corrections take out leap days before dividing: day 1460 gives 1459 / 365 = 3, so 29
    // February stays in year 3 of the era.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    *d = doy - (153 * mp + 2) / 5 + 1;
    *m = mp < 10 ? mp + 3 : mp - 9;
    *y = static_cast<int64_t>(yoe) + era * 400 + (*m <= 2);
}

// Seconds east of UTC in force at the Unix time `t` (time zone plus daylight saving when it
// applies then): the zone's rules for that date. False when the time cannot be broken down.
bool offset_at(int64_t t, int64_t *offset)
{
    const time_t value = static_cast<time_t>(t);
    struct tm local;
    if (!localtime_r(&value, &local)) return false;
    *offset = local.tm_gmtoff;
    return true;
}

// Whole seconds since 1970 of a FILETIME (UTC, or the local clock's reading taken as UTC).
int64_t unix_seconds(const FILETIME &ft)
{
    return floor_div(static_cast<int64_t>(win_filetime_ticks(ft)), kTicksPerSecond) - kDays1601To1970 * 86400;
}

// Writes `out` only on success, and reads `in` first, so both may be the same object.
int shift(const FILETIME *in, FILETIME *out, int64_t seconds)
{
    if (win_filetime_ticks(*in) >= kTicksLimit) return 0;
    const int64_t ticks = static_cast<int64_t>(win_filetime_ticks(*in));
    int64_t moved;
    // A stored time may lie anywhere in the range, so the move itself must not overflow.
    if (__builtin_add_overflow(ticks, seconds * kTicksPerSecond, &moved) || moved < 0) return 0;
    *out = win_filetime_make(static_cast<uint64_t>(moved));
    return 1;
}

} // namespace

FILETIME win_filetime_from_unix(int64_t seconds, uint32_t nanoseconds)
{
    // File systems with 64-bit second counts can hold times far outside the FILETIME
    // range; those end at its first tick or at the last second of the year 30827.
    if (seconds < -kDays1601To1970 * 86400) return win_filetime_make(0);
    if (seconds >= kUnixSeconds30828) return win_filetime_make(kTicks30828 - kTicksPerSecond);
    // The two range checks above keep this product within int64_t. Nanoseconds are cut to whole
    // ticks: 250 ns adds 2.
    const int64_t ticks = (seconds + kDays1601To1970 * 86400) * kTicksPerSecond + nanoseconds / 100;
    return win_filetime_make(ticks < 0 ? 0 : static_cast<uint64_t>(ticks));
}

FILETIME win_filetime_from_statx(const struct statx_timestamp &t) { return win_filetime_from_unix(t.tv_sec, t.tv_nsec); }

struct timespec win_timespec_from_filetime(const FILETIME &ft)
{
    const int64_t ticks = static_cast<int64_t>(win_filetime_ticks(ft) & (kTicksLimit - 1));
    const int64_t unix_ticks = ticks - kDays1601To1970 * kTicksPerDay;
    struct timespec ts;
    // Rounding down keeps tv_nsec non-negative: one tick before 1970 gives -1 s and 999999900 ns.
    ts.tv_sec = static_cast<time_t>(floor_div(unix_ticks, kTicksPerSecond));
    ts.tv_nsec = static_cast<long>((unix_ticks - floor_div(unix_ticks, kTicksPerSecond) * kTicksPerSecond) * 100);
    return ts;
}

time_t win_now() { return g_now_fixed ? g_now.load() : std::time(nullptr); }

void win_set_now(const time_t *now)
{
    if (now) g_now = *now;
    g_now_fixed = now != nullptr;
}

int win_utc_to_local(const FILETIME *utc, FILETIME *local)
{
    if (win_filetime_ticks(*utc) >= kTicksLimit) return 0;
    const std::lock_guard<std::mutex> hold(zone_lock);
    tzset(); // a zone changed since the last conversion (TZ) counts
    int64_t offset;
    if (!offset_at(unix_seconds(*utc), &offset)) return 0;
    return shift(utc, local, offset);
}

int win_local_to_utc(const FILETIME *local, FILETIME *utc, int isdst)
{
    if (win_filetime_ticks(*local) >= kTicksLimit) return 0;
    const std::lock_guard<std::mutex> hold(zone_lock);
    tzset();
    const int64_t clock = unix_seconds(*local);
    // The offsets in force a day before and a day after: a zone's offset stays within a day
    // of UTC, so the moment sought lies between, and so does any change of offset near it.
    int64_t before, after;
    if (!offset_at(clock - 86400, &before) || !offset_at(clock + 86400, &after)) return 0;
    // A candidate moment is right when the clock at that moment shows `clock`.
    auto fits = [clock](int64_t offset, int *dst) {
        const time_t t = static_cast<time_t>(clock - offset);
        struct tm tm;
        if (!localtime_r(&t, &tm) || tm.tm_gmtoff != offset) return false;
        *dst = tm.tm_isdst;
        return true;
    };
    int dst_before = -1, dst_after = -1;
    const bool fits_before = fits(before, &dst_before), fits_after = before != after && fits(after, &dst_after);
    int64_t offset = before; // also the choice for a time the clocks skipped
    if (fits_before && fits_after) {
        // The repeated hour: the one the flag asks for, else the later moment (the smaller
        // offset).
        if (isdst >= 0 && (dst_before > 0) != (dst_after > 0)) offset = (dst_before > 0) == (isdst > 0) ? before : after;
        else offset = before < after ? before : after;
    } else if (fits_after) {
        offset = after;
    }
    return shift(local, utc, -offset);
}

int FileTimeToSystemTime(const FILETIME *ft, SYSTEMTIME *st)
{
    const uint64_t ticks = win_filetime_ticks(*ft);
    if (ticks >= kTicksLimit) return 0;
    const int64_t days = static_cast<int64_t>(ticks / kTicksPerDay);
    const int64_t rest = static_cast<int64_t>(ticks % kTicksPerDay);
    int64_t y;
    unsigned m, d;
    civil_from_days(days - kDays1601To1970, &y, &m, &d);
    st->wYear = static_cast<uint16_t>(y);
    st->wMonth = static_cast<uint16_t>(m);
    st->wDay = static_cast<uint16_t>(d);
    st->wDayOfWeek = static_cast<uint16_t>((days + 1) % 7); // 1 January 1601 was a Monday
    st->wHour = static_cast<uint16_t>(rest / (3600 * kTicksPerSecond));
    st->wMinute = static_cast<uint16_t>(rest / (60 * kTicksPerSecond) % 60);
    st->wSecond = static_cast<uint16_t>(rest / kTicksPerSecond % 60);
    // Ticks below a millisecond are dropped, so a round trip through SYSTEMTIME can lose up to
    // 9999 ticks.
    st->wMilliseconds = static_cast<uint16_t>(rest / 10000 % 1000);
    return 1;
}

int SystemTimeToFileTime(const SYSTEMTIME *st, FILETIME *ft)
{
    // The month must be checked before win_days_in_month, which uses it as an array index. The
    // year limit keeps the result below 2^63 ticks.
    if (st->wYear < 1601 || st->wYear > 30827 || st->wMonth < 1 || st->wMonth > 12 || st->wDay < 1 ||
        st->wDay > win_days_in_month(st->wMonth, st->wYear) || st->wHour > 23 ||
        st->wMinute > 59 || st->wSecond > 59 || st->wMilliseconds > 999)
        return 0;
    const int64_t days = days_from_civil(st->wYear, st->wMonth, st->wDay) + kDays1601To1970;
    const int64_t seconds = days * 86400 + st->wHour * 3600 + st->wMinute * 60 + st->wSecond;
    *ft = win_filetime_make(static_cast<uint64_t>(seconds * kTicksPerSecond + st->wMilliseconds * 10000LL));
    return 1;
}

int32_t win_mktime32(struct tm *tm)
{
    struct tm copy = *tm;
    time_t t;
    {
        const std::lock_guard<std::mutex> hold(zone_lock);
        t = std::mktime(&copy);
    }
    if (t < 0 || t > INT32_MAX) return -1;
    *tm = copy;
    return static_cast<int32_t>(t);
}

std::optional<struct tm> win_localtime32(int32_t t)
{
    if (t < 0) return std::nullopt;
    return win_localtime(t);
}

std::optional<struct tm> win_localtime(time_t t)
{
    const std::lock_guard<std::mutex> hold(zone_lock);
    struct tm result;
    if (!localtime_r(&t, &result)) return std::nullopt;
    return result;
}
